#include "platform/log/sysop_log_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/log/standard_error.h"
#include "text/printable.h"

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

// True when the file open on `fd` (of `size` bytes) does not end its last
// line: a write before was cut short.
bool EndsInsideALine(int fd, off_t size) {
  if (size <= 0) return false;
  char last = '\n';
  return ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

int OpenForAppend(const std::string& path) {
  // O_NONBLOCK: a FIFO nobody reads fails at once instead of holding the
  // door in open(). Read as well, to see whether the last line is whole; a
  // file this user may only write is still written.
  constexpr int kFlags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path.c_str(), O_RDWR | kFlags, 0644);
  if (fd < 0 && errno == EACCES) {
    fd = ::open(path.c_str(), O_WRONLY | kFlags, 0644);
  }
  return fd;
}

}  // namespace

PosixSysopLog::PosixSysopLog(SysopLogOptions options)
    : options_(std::move(options)) {
  if (!options_.system_log) options_.system_log = NewSyslog(options_.program);
}

void PosixSysopLog::SetCaller(std::string_view name) {
  caller_ = BlankControls(name);
}

void PosixSysopLog::SetCallerDescriptors(std::vector<int> descriptors) {
  caller_descriptors_ = std::move(descriptors);
}

void PosixSysopLog::VisitStarts(std::string_view event) {
  if (!options_.marks_folder.empty()) {
    for (const std::string& visit :
         VisitMark::TakeAbandoned(options_.marks_folder)) {
      Note("an earlier visit ended without a word (killed, or the machine "
           "stopped): " + visit);
    }
    mark_.Make(options_.marks_folder,
               "pid " + std::to_string(::getpid()) + ", started " +
                   LocalDateTimeText() + ", caller " +
                   (caller_.empty() ? "-" : "\"" + caller_ + "\""));
  }
  Note(event);
}

void PosixSysopLog::VisitEnds(std::string_view event) {
  Note(event);
  mark_.Remove();
}

void PosixSysopLog::Write(std::string_view event) { Log(event, true); }

void PosixSysopLog::Note(std::string_view event) { Log(event, false); }

void PosixSysopLog::Log(std::string_view event, bool on_standard_error) {
  const std::string what = BlankControls(event);
  const std::string said = options_.program + ": " + what + "\n";
  if (on_standard_error) {
    options_.system_log->Failure(
        SystemLogMessage(BlankControls(options_.node), caller_, what));
    WriteStandardError(said);
  }
  if (options_.path.empty()) return;
  std::string line = LocalDateTimeText();
  line += " node " + (options_.node.empty() ? "-" : BlankControls(options_.node));
  line += " pid " + std::to_string(::getpid());
  line += " caller " + (caller_.empty() ? "-" : "\"" + caller_ + "\"");
  line += " " + said;
  if (!AppendToFile(line) && !told_file_failure_) {
    told_file_failure_ = true;
    const std::string why = "log " + BlankControls(options_.path) +
                            ": cannot write: " + std::strerror(errno);
    options_.system_log->Failure(
        SystemLogMessage(BlankControls(options_.node), caller_, why));
    WriteStandardError(options_.program + ": " + why + "\n");
  }
}

bool PosixSysopLog::StandardErrorIsFree() const {
  struct stat error_file;
  if (::fstat(STDERR_FILENO, &error_file) != 0) return false;
  if (options_.standard_error_always) return true;
  StandardErrorFacts facts;
  facts.kind = KindOfDescriptor(STDERR_FILENO);
  facts.callers_known = !caller_descriptors_.empty();
  facts.no_caller_here = no_caller_here_;
  for (int fd : caller_descriptors_) {
    struct stat line_file;
    if (fd == STDERR_FILENO ||
        (::fstat(fd, &line_file) == 0 && SameFile(error_file, line_file))) {
      facts.shares_a_callers = true;
    }
  }
  return StandardErrorIsTheSysops(facts);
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
  // A line cut by a full disk, here or by another node, is ended first, so
  // this one is whole on a line of its own.
  struct stat now;
  const std::string whole =
      ::fstat(fd, &now) == 0 && EndsInsideALine(fd, now.st_size) ? "\n" + line
                                                                 : line;
  ssize_t written;
  do {
    written = ::write(fd, whole.data(), whole.size());
  } while (written < 0 && errno == EINTR);
  const int error = errno;
  ::close(fd);
  if (written == static_cast<ssize_t>(whole.size())) return true;
  errno = written < 0 ? error : ENOSPC;
  return false;
}

}  // namespace zantivo
