#ifndef ZANTIVO_CONSOLE_LISTENER_H_
#define ZANTIVO_CONSOLE_LISTENER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace zantivo {

// The socket a door's consoles connect to, bound at a path of its own and
// taken down with it.
class ConsoleListener {
 public:
  // Binds `path` mode 0600 under a SocketLock, replacing a stale socket
  // and leaving a live one or anything else alone. Null with `status`
  // when any step fails, nothing left behind; `*taken` is set when a live
  // door's socket holds `path`.
  static std::unique_ptr<ConsoleListener> Open(const std::string& path,
                                               Status* status, bool* taken);
  // Closes the socket and removes it, unless a door started later in
  // this folder has replaced it.
  ~ConsoleListener();
  ConsoleListener(const ConsoleListener&) = delete;
  ConsoleListener& operator=(const ConsoleListener&) = delete;

  const std::string& path() const { return path_; }
  int descriptor() const { return fd_; }

  // The next connection waiting, non-blocking, from the door's user or
  // root; one of another user is told why and closed. -1 when none can be
  // taken now; `status` fails when one waits that cannot be taken for
  // want of descriptors or memory: it wakes every wait until it can.
  int Accept(Status* status);

 private:
  ConsoleListener(std::string path, int fd, uint64_t device, uint64_t inode)
      : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}

  std::string path_;
  int fd_;
  // The socket made, to know it from a later door's.
  uint64_t device_;
  uint64_t inode_;
};

// Tells a connection that is not taken why, and closes it.
void RefuseConnection(int fd, std::string_view why);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_LISTENER_H_
