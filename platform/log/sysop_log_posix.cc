#include "platform/log/sysop_log_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "platform/terminal/printable.h"

namespace zantivo {
namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  // One terminal reached through two device nodes, or through /dev/tty.
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) {
    if (a.st_rdev == b.st_rdev) return true;
    const dev_t controlling_terminal = makedev(5, 0);
    return a.st_rdev == controlling_terminal ||
           b.st_rdev == controlling_terminal;
  }
  return false;
}

std::string LocalTimeNow() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char text[32];
  ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

int OpenForAppend(const std::string& path) {
  // O_NONBLOCK: a FIFO nobody reads fails at once instead of holding the
  // door in open().
  return ::open(path.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                0644);
}

}  // namespace

PosixSysopLog::PosixSysopLog(SysopLogOptions options)
    : options_(std::move(options)) {}

void PosixSysopLog::SetCaller(std::string_view name) {
  caller_ = BlankControls(name);
}

void PosixSysopLog::SetCallerDescriptors(std::vector<int> descriptors) {
  caller_descriptors_ = std::move(descriptors);
}

void PosixSysopLog::Write(std::string_view event) { Log(event, true); }

void PosixSysopLog::Note(std::string_view event) { Log(event, false); }

void PosixSysopLog::Log(std::string_view event, bool on_standard_error) {
  const std::string said =
      options_.program + ": " + BlankControls(event) + "\n";
  if (on_standard_error) WriteStandardError(said);
  if (options_.path.empty()) return;
  std::string line = LocalTimeNow();
  line += " node " + (options_.node.empty() ? "-" : BlankControls(options_.node));
  line += " pid " + std::to_string(::getpid());
  line += " caller " + (caller_.empty() ? "-" : "\"" + caller_ + "\"");
  line += " " + said;
  if (!AppendToFile(line) && !told_file_failure_) {
    told_file_failure_ = true;
    WriteStandardError(options_.program + ": log " +
                       BlankControls(options_.path) + ": cannot write: " +
                       std::strerror(errno) + "\n");
  }
}

bool PosixSysopLog::StandardErrorIsFree() const {
  struct stat error_file;
  if (::fstat(STDERR_FILENO, &error_file) != 0) return false;
  for (int fd : caller_descriptors_) {
    if (fd == STDERR_FILENO) return false;
    struct stat line_file;
    if (::fstat(fd, &line_file) == 0 && SameFile(error_file, line_file)) {
      return false;
    }
  }
  return true;
}

void PosixSysopLog::WriteStandardError(const std::string& line) const {
  if (!StandardErrorIsFree()) return;
  // A board's log pipe that is full is skipped rather than waited for.
  struct pollfd ready = {STDERR_FILENO, POLLOUT, 0};
  if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLOUT) == 0) return;
  // At most one line, in one write; what a full pipe does not take is lost.
  ssize_t written;
  do {
    written = ::write(STDERR_FILENO, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
}

bool PosixSysopLog::AppendToFile(const std::string& line) {
  int fd = OpenForAppend(options_.path);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  for (int caller_fd : caller_descriptors_) {
    struct stat line_file;
    if (::fstat(caller_fd, &line_file) == 0 && SameFile(info, line_file)) {
      // A log named as the caller's own terminal: nothing goes there.
      ::close(fd);
      return true;
    }
  }
  if (S_ISREG(info.st_mode) &&
      static_cast<size_t>(info.st_size) + line.size() > options_.max_bytes) {
    // Renamed by one node only: the one that holds the lock and still finds
    // its file under the name. The others then open the new file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat named;
      if (::stat(options_.path.c_str(), &named) == 0 &&
          named.st_dev == info.st_dev && named.st_ino == info.st_ino) {
        ::rename(options_.path.c_str(), (options_.path + ".1").c_str());
      }
    }
    ::close(fd);
    fd = OpenForAppend(options_.path);
    if (fd < 0) return false;
  }
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (written == static_cast<ssize_t>(line.size())) return true;
  errno = written < 0 ? error : ENOSPC;
  return false;
}

}  // namespace zantivo
