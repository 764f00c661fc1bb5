#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "console/protocol.h"
#include "console/socket_lock.h"
#include "platform/clock.h"
#include "platform/process/stop_signals.h"

namespace zantivo {
namespace {

// How long a door waits for another starting in the same folder to finish
// binding its socket; one that holds the lock longer has hung, and this
// door goes on without a console.
constexpr int64_t kLockWaitMs = 2000;

// One for every socket name in the folder, so a door's own socket beside
// console.sock leaves no lock file of its own behind.
std::string LockPathFor(const std::string& socket_path) {
  const size_t slash = socket_path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : socket_path.substr(0, slash + 1);
  return folder + kConsoleSocketName + ".lock";
}

}  // namespace

SocketLock::SocketLock(const std::string& socket_path, Status* status) {
  const std::string path = LockPathFor(socket_path);
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    *status = Status::PosixError(path + ": open", errno);
    return;
  }
  // Tried between short pauses, so a stop signal is never kept waiting.
  const int64_t end = MonotonicMilliseconds() + kLockWaitMs;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) ||
        MonotonicMilliseconds() >= end || StopSignalReceived() != 0) {
      *status = errno == EWOULDBLOCK
                    ? Status::Invalid(path, "held by another door")
                    : Status::PosixError(path + ": flock", errno);
      ::close(fd_);
      fd_ = -1;
      return;
    }
    PollLettingInStops(nullptr, 0, 10);
  }
}

SocketLock::~SocketLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

}  // namespace zantivo
