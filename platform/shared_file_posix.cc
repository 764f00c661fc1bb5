/*
 * Implements SharedFile over one descriptor with Linux open-file-description locks. Open hands the
 * descriptor to a PosixSharedFile, which closes it when destroyed. Reads and writes carry their
 * own offsets, so they do not depend on the file position that Size moves.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/shared_file.h"

namespace zantivo {
namespace {

class PosixSharedFile : public SharedFile {
 public:
  explicit PosixSharedFile(int fd) : fd_(fd) {}
  ~PosixSharedFile() override { ::close(fd_); }

  bool LockShared(int64_t offset, int64_t length) override {
    return Lock(F_RDLCK, offset, length);
  }
  bool LockExclusive(int64_t offset, int64_t length) override {
    return Lock(F_WRLCK, offset, length);
  }
  // Start 0 with length 0 covers the whole file, so every range locked through this object goes at
  // once.
  void UnlockAll() override { Lock(F_UNLCK, 0, 0); }

  int64_t Size() override {
    off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? 0 : end;
  }

  bool ReadAt(int64_t offset, void* buffer, size_t n) override {
    char* out = static_cast<char*>(buffer);
    // pread may return less than was asked: with n = 100 and 60 bytes got, the next turn asks for
    // 40 at offset + 60. The file ending before n bytes is a failure, and the buffer may then be
    // partly filled.
    while (n > 0) {
      ssize_t got = ::pread(fd_, out, n, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      out += got;
      n -= static_cast<size_t>(got);
      offset += got;
    }
    return true;
  }

  bool WriteAt(int64_t offset, const void* data, size_t n) override {
    for (;;) {
      ssize_t put = ::pwrite(fd_, data, n, offset);
      if (put < 0 && errno == EINTR) continue;
      // A short write is reported as a failure and not continued; the bytes it did put stay in the
      // file.
      return put == static_cast<ssize_t>(n);
    }
  }

  bool Truncate(int64_t size) override { return ::ftruncate(fd_, size) == 0; }

  bool Sync() override { return ::fdatasync(fd_) == 0; }

 private:
  // Open-file-description locks: classic fcntl locks would vanish when any
  // descriptor of the file in this process is closed.
  bool Lock(short type, int64_t offset, int64_t length) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    // Linux rejects open-file-description lock requests whose l_pid is not 0.
    lock.l_pid = 0;
    for (;;) {
      if (::fcntl(fd_, type == F_UNLCK ? F_OFD_SETLK : F_OFD_SETLKW, &lock) ==
          0) {
        return true;
      }
      if (errno != EINTR) return false;
    }
  }

  int fd_;
};

}  // namespace

std::unique_ptr<SharedFile> SharedFile::Open(const std::string& path,
                                             bool create, OpenStatus* status) {
  // Never truncated; a missing file (or the missing target of a link to
  // the shared ledger) is made empty when asked.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0),
                  0664);
  if (fd < 0) {
    *status = errno == ENOENT ? OpenStatus::kMissing : OpenStatus::kFailed;
    return nullptr;
  }
  *status = OpenStatus::kOpened;
  return std::make_unique<PosixSharedFile>(fd);
}

}  // namespace zantivo
