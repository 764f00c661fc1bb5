#include "platform/process/node_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

namespace zantivo {
namespace {

std::string LockPath(const std::string& folder) {
  return folder + "/" + kNodeLockFile;
}

}  // namespace

int TakeNodeLock(const std::string& folder, bool* busy, Status* status) {
  return TakeNodeLock(folder, "", busy, status);
}

int TakeNodeLock(const std::string& folder, const std::string& note,
                 bool* busy, Status* status) {
  *busy = false;
  const std::string path = LockPath(folder);
  // No O_CLOEXEC: the door inherits the lock. O_NONBLOCK so a FIFO planted
  // in its place cannot hold the launcher in open().
  const int fd = ::open(path.c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    *status = Status::PosixError("cannot open " + path, errno);
    return -1;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *status = Status::Invalid("", path + " is not a plain file");
    ::close(fd);
    return -1;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      *busy = true;
    } else {
      *status = Status::PosixError("cannot lock " + path, errno);
    }
    ::close(fd);
    return -1;
  }
  // flock holders cannot be asked for their pid (F_GETLK sees only POSIX
  // locks), so the holder says who it is in the file. A failure here
  // leaves the lock good and only the pid unknown.
  std::string text = std::to_string(static_cast<long>(::getpid()));
  if (!note.empty()) text += " " + note;
  text += "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written =
        ::pwrite(fd, text.data(), text.size(), 0);
  }
  return fd;
}

bool NodeIsLive(const std::string& folder) {
  const std::string path = LockPath(folder);
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int result;
  while ((result = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool held = result != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // lets go of the shared lock, if taken
  return held;
}

std::optional<NodeLockHolder> ReadNodeLockHolder(const std::string& folder) {
  const std::string path = LockPath(folder);
  const int fd = ::open(path.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char bytes[256];
  const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(bytes, static_cast<size_t>(n));
  const size_t end = text.find('\n');
  if (end != std::string_view::npos) text = text.substr(0, end);
  NodeLockHolder holder;
  const auto [rest, error] =
      std::from_chars(text.data(), text.data() + text.size(), holder.pid);
  if (error != std::errc() || holder.pid <= 0) return std::nullopt;
  std::string_view note(rest, static_cast<size_t>(text.data() + text.size() - rest));
  if (!note.empty() && note.front() != ' ') return std::nullopt;
  if (!note.empty()) note.remove_prefix(1);
  holder.note = std::string(note);
  return holder;
}

}  // namespace zantivo
