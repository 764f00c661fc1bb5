/*
 * Answers questions about descriptors, paths and the running program, waits for a line end, and
 * replaces this process with another program. The queries report failure in their return value:
 * kClosed, false, nothing or ".". ExecInFolder changes this process's own folder and environment
 * before the exec, and those changes stay when it fails.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/process/process.h"

namespace zantivo {

DescriptorKind KindOfDescriptor(long fd) {
  // Checked before the cast to int: with a 64-bit long, 4294967296 would otherwise become 0 and
  // describe stdin.
  if (fd < 0 || fd > INT_MAX) return DescriptorKind::kClosed;
  struct stat info;
  if (::fstat(static_cast<int>(fd), &info) != 0) return DescriptorKind::kClosed;
  if (S_ISSOCK(info.st_mode)) return DescriptorKind::kSocket;
  if (S_ISFIFO(info.st_mode)) return DescriptorKind::kPipe;
  if (S_ISCHR(info.st_mode)) {
    return ::isatty(static_cast<int>(fd)) ? DescriptorKind::kTerminal
                                          : DescriptorKind::kDevice;
  }
  return DescriptorKind::kFile;
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

bool IsRunnable(const std::string& path) {
  struct stat info;
  // The regular file test is needed because X_OK on a folder only means it may be searched.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool IsWritableFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::optional<long> SecondsSinceWritten(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // Signed before the subtraction, so a file written at 103 when the clock says 100 gives -3.
  const auto now = static_cast<int64_t>(WallClockTicks() / 1000000000u);
  return static_cast<long>(now - info.st_mtime);
}

void WaitForLineEnd(int fd, int seconds) {
  // One deadline for the whole wait: neither a signal nor bytes trickling in can extend it.
  const int64_t deadline = MonotonicMilliseconds() + seconds * int64_t{1000};
  for (;;) {
    const int left_ms = MillisecondsUntil(deadline);
    if (left_ms == 0) return;
    struct pollfd wanted = {fd, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, left_ms);
    if (ready < 0 && errno == EINTR) continue;
    // POLLHUP is not a reason to stop here: a closed pipe may still hold bytes, and read returns 0
    // once they are gone.
    if (ready <= 0 || (wanted.revents & (POLLERR | POLLNVAL))) return;
    char bytes[64];
    const ssize_t n = ::read(fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      if (bytes[i] == '\r' || bytes[i] == '\n') return;
    }
  }
}

std::string ExecInFolder(
    const std::string& folder, const std::string& program,
    const std::vector<std::pair<std::string, std::string>>& environment) {
  // Entering the folder first makes a relative `program` resolve inside it.
  if (::chdir(folder.c_str()) != 0) {
    return "cannot enter " + folder + ": " + ::strerror(errno);
  }
  for (const auto& [name, value] : environment) {
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), arguments);
  return "cannot start " + program + ": " + ::strerror(errno);
}

}  // namespace zantivo
