#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/files/file_system_posix.h"
#include "platform/files/text_file.h"
#include "platform/process/stop_signals.h"

// Offsets pass as int64_t to pread, pwrite and fcntl's locks: a 32-bit
// build must have the wide off_t (_FILE_OFFSET_BITS=64) or they are cut.
static_assert(sizeof(off_t) == 8, "off_t must have 64 bits");

namespace zantivo {
namespace {

// The longest pause between two tries of a lock another process holds:
// short beside the moment a save holds it, and rare enough to cost nothing
// while a lock is held for long.
constexpr int64_t kLockRetryMilliseconds = 20;

// A step that failed for a reason the system did not give.
Status Refused(FileCall call, std::string why) {
  return Status::Invalid(FileCallName(call), std::move(why));
}

std::nullopt_t Fail(Status failure, Status* status) {
  if (status != nullptr) *status = std::move(failure);
  return std::nullopt;
}

// The one reader of text files (see FileSystem::ReadTextStart).
std::optional<std::string> ReadTextFile(const std::string& path,
                                        size_t max_bytes, Status* status) {
  // Without O_NONBLOCK, opening a FIFO that nobody writes would wait for
  // ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(CannotRead(path, errno), status);
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(Status::Invalid(CannotReadContext(path), "not a regular file"),
                status);
  }
  std::string text(max_bytes, '\0');
  size_t got = 0;
  while (got < max_bytes) {
    ssize_t n = ::read(fd, text.data() + got, max_bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return Fail(CannotRead(path, error), status);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

// Who holds the lock on `fd` that `wanted` cannot have, as the sysop reads
// it. A classic record lock tells its process; an open-file-description
// lock (the door's own, the ledger tool's) tells none, and then the open
// files in /proc that hold one on this file are looked through: only this
// user's processes can be seen unless it is root.
std::string LockHolder(int fd, const struct flock& wanted) {
  struct flock probe = wanted;
  probe.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) {
    return "another process";
  }
  if (probe.l_pid > 0) return "process " + std::to_string(probe.l_pid);
  struct stat info;
  if (::fstat(fd, &info) != 0) return "another process";
  // /proc/locks and fdinfo name the file as MAJOR:MINOR:INODE, in hex.
  char file[64];
  std::snprintf(file, sizeof file, " %02x:%02x:%" PRIu64 " ",
                major(info.st_dev), minor(info.st_dev),
                static_cast<uint64_t>(info.st_ino));
  std::string holders;
  const std::string self = std::to_string(::getpid());
  if (DIR* proc = ::opendir("/proc")) {
    while (struct dirent* process = ::readdir(proc)) {
      const std::string pid = process->d_name;
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos ||
          pid == self) {
        continue;
      }
      const std::string folder = "/proc/" + pid + "/fdinfo";
      DIR* fds = ::opendir(folder.c_str());
      if (fds == nullptr) continue;
      bool holds = false;
      while (struct dirent* entry = ::readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        std::optional<std::string> text =
            ReadTextFile(folder + "/" + entry->d_name, 4096, nullptr);
        if (text && text->find("OFDLCK") != std::string::npos &&
            text->find(file) != std::string::npos) {
          holds = true;
          break;
        }
      }
      ::closedir(fds);
      if (holds) holders += (holders.empty() ? "process " : ", ") + pid;
    }
    ::closedir(proc);
  }
  return holders.empty() ? "another process (an open-file-description lock, "
                           "whose process the system does not tell)"
                         : holders;
}

class PosixSharedFile : public SharedFile {
 public:
  PosixSharedFile(int fd, const LockWait* wait) : fd_(fd), wait_(wait) {}
  ~PosixSharedFile() override { ::close(fd_); }

  Status LockShared(int64_t offset, int64_t length) override {
    return Lock(F_RDLCK, offset, length);
  }
  Status LockExclusive(int64_t offset, int64_t length) override {
    return Lock(F_WRLCK, offset, length);
  }

  Status Size(int64_t* size) override {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return FileCallFailed(FileCall::kSize, errno);
    *size = info.st_size;
    return {};
  }

  Status ReadAt(int64_t offset, void* buffer, size_t n) override {
    char* out = static_cast<char*>(buffer);
    while (n > 0) {
      ssize_t got = ::pread(fd_, out, n, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return FileCallFailed(FileCall::kRead, errno);
      if (got == 0) return Refused(FileCall::kRead, "the file ended early");
      out += got;
      n -= static_cast<size_t>(got);
      offset += got;
    }
    return {};
  }

  Status WriteAt(int64_t offset, const void* data, size_t n) override {
    // A write may go in part (a disk filling up, a size limit reached);
    // the rest is tried again, so that the call that fails names why.
    const char* in = static_cast<const char*>(data);
    while (n > 0) {
      ssize_t put = ::pwrite(fd_, in, n, offset);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return FileCallFailed(FileCall::kWrite, errno);
      if (put == 0) {
        return Refused(FileCall::kWrite, "nothing was written");
      }
      in += put;
      n -= static_cast<size_t>(put);
      offset += put;
    }
    return {};
  }

  Status Truncate(int64_t size) override {
    if (::ftruncate(fd_, size) != 0)
      return FileCallFailed(FileCall::kTruncate, errno);
    return {};
  }

  Status Sync() override {
    if (::fdatasync(fd_) != 0) return FileCallFailed(FileCall::kSync, errno);
    return {};
  }

 private:
  // Open-file-description locks: classic fcntl locks would vanish when any
  // descriptor of the file in this process is closed.
  Status Lock(short type, int64_t offset, int64_t length) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    lock.l_pid = 0;
    // Another node holds the lock only for a moment, but one that never
    // lets go must not keep a stop signal out. So the lock is only ever
    // tried, and the pauses between tries are the one place where the stop
    // signals are let in, atomically with the sleep: no signal can land
    // between looking at the flag and a wait that would not see it.
    const int64_t began = MonotonicMilliseconds();
    int64_t pause_ms = 1;
    while (::fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EACCES) {
        return FileCallFailed(FileCall::kLock, errno);
      }
      const int64_t waited = MonotonicMilliseconds() - began;
      if (wait_ != nullptr && wait_->give_up_after_ms >= 0 &&
          waited >= wait_->give_up_after_ms) {
        return Refused(FileCall::kLock, "held by " + LockHolder(fd_, lock) +
                                            " for " + Seconds(waited) +
                                            ", waited no longer");
      }
      bool go_on = true;
      if (wait_ != nullptr && wait_->pause) {
        go_on = wait_->pause(pause_ms);
      } else {
        PollLettingInStops(nullptr, 0, pause_ms);
      }
      if (StopSignalReceived() != 0) {
        return FileCallFailed(FileCall::kLock, EINTR);
      }
      if (!go_on) {
        return Refused(FileCall::kLock,
                       "held by " + LockHolder(fd_, lock) +
                           "; the wait was called off after " +
                           Seconds(MonotonicMilliseconds() - began));
      }
      pause_ms = std::min<int64_t>(pause_ms * 2, kLockRetryMilliseconds);
    }
    return {};
  }

  static std::string Seconds(int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000);
    return text;
  }

  int fd_;
  const LockWait* wait_;  // null: wait for ever
};

class Posix : public FileSystem {
 public:
  Posix() = default;
  explicit Posix(LockWait wait) : wait_(std::move(wait)), bounded_(true) {}

  Status Open(const std::string& path, Mode mode,
              std::unique_ptr<SharedFile>* file) override {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is
    // refused below before it is used.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    flags |= mode == Mode::kRead ? O_RDONLY : O_RDWR;
    if (mode == Mode::kWriteCreate) flags |= O_CREAT;
    // Never truncated; a missing file (or the missing target of a link to
    // the shared ledger) is made empty when asked.
    int fd = ::open(path.c_str(), flags, 0664);
    if (fd < 0) return FileCallFailed(FileCall::kOpen, errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      return FileCallFailed(FileCall::kOpen, error);
    }
    if (!S_ISREG(info.st_mode)) {
      ::close(fd);
      return Refused(FileCall::kOpen, "not a regular file");
    }
    // Back to blocking reads and writes on the file itself.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *file = std::make_unique<PosixSharedFile>(fd, bounded_ ? &wait_ : nullptr);
    return {};
  }

  Status Replace(const std::string& path, std::string_view bytes) override {
    // Named after the file it becomes, so one left by a crash says whose it
    // is; mkostemp opens with O_CREAT | O_EXCL, never an existing file.
    const size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string base =
        slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + base + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return FileCallFailed(FileCall::kOpen, errno);
    Status status = WriteAll(fd, bytes);
    if (status.ok() && ::fchmod(fd, 0644) != 0) {
      status = FileCallFailed(FileCall::kWrite, errno);
    }
    if (status.ok() && ::fdatasync(fd) != 0) {
      status = FileCallFailed(FileCall::kSync, errno);
    }
    if (::close(fd) != 0 && status.ok()) {
      status = FileCallFailed(FileCall::kWrite, errno);
    }
    if (status.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) {
      status = FileCallFailed(FileCall::kRename, errno);
    }
    if (!status.ok()) {
      ::unlink(temporary.c_str());
      return status;
    }
    return SyncFolder(folder);
  }

  std::optional<std::string> ReadTextStart(const std::string& path,
                                           size_t max_bytes,
                                           Status* status) override {
    return ReadTextFile(path, max_bytes, status);
  }

 private:
  // A rename is durable only once the folder's entries are: without this a
  // crash can bring back the old file after a commit called the new one
  // written.
  static Status SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FileCallFailed(FileCall::kSyncFolder, errno);
    Status status;
    if (::fsync(fd) != 0) status = FileCallFailed(FileCall::kSyncFolder, errno);
    ::close(fd);
    return status;
  }

  static Status WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return FileCallFailed(FileCall::kWrite, errno);
      if (put == 0) return Refused(FileCall::kWrite, "short write");
      bytes.remove_prefix(static_cast<size_t>(put));
    }
    return {};
  }

  // Outlives every file opened here (REQUIRES of the factory's owner).
  LockWait wait_;
  bool bounded_ = false;
};

}  // namespace

FileSystem& PosixFileSystem() {
  static Posix files;
  return files;
}

std::unique_ptr<FileSystem> NewPosixFileSystem(LockWait wait) {
  return std::make_unique<Posix>(std::move(wait));
}

}  // namespace zantivo
