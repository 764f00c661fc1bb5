#ifndef ZANTIVO_CONSOLE_SOCKET_PATH_H_
#define ZANTIVO_CONSOLE_SOCKET_PATH_H_

#include <string>

#include "platform/status.h"

namespace zantivo {

// The name to bind or connect a UNIX socket at `path` by. A socket's
// address holds only about 100 characters, so a deeper path is reached
// through a descriptor of its folder ("/proc/self/fd/N/console.sock"),
// which stays open while this object lives: bind or connect before it is
// destroyed.
class SocketPath {
 public:
  explicit SocketPath(const std::string& path);
  ~SocketPath();
  SocketPath(const SocketPath&) = delete;
  SocketPath& operator=(const SocketPath&) = delete;

  // False when the path cannot be named at all; then status() says why,
  // with the errno when the folder could not be opened.
  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  // Fits a socket address (no terminating zero needed).
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  Status status_;
  int folder_ = -1;
};

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_SOCKET_PATH_H_
