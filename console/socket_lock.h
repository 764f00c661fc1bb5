#ifndef ZANTIVO_CONSOLE_SOCKET_LOCK_H_
#define ZANTIVO_CONSOLE_SOCKET_LOCK_H_

#include <string>

#include "platform/status.h"

namespace zantivo {

// An flock on console.sock.lock in the folder of a console socket, held
// while this lives: whether the socket is stale, its removal and the bind
// are done holding it, so two doors starting at once in one folder never
// take each other's socket. One lock file serves every socket name in the
// folder; it is left in place, as the next door may be holding it.
class SocketLock {
 public:
  // Waits a short while for a door that holds the lock; when it cannot be
  // had, held() is false and `status` says why.
  SocketLock(const std::string& socket_path, Status* status);
  ~SocketLock();
  SocketLock(const SocketLock&) = delete;
  SocketLock& operator=(const SocketLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_SOCKET_LOCK_H_
