#ifndef ZANTIVO_PLATFORM_CONSOLE_CLIENT_H_
#define ZANTIVO_PLATFORM_CONSOLE_CLIENT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console_protocol.h"

namespace zantivo {

// One connection to a door's console socket, frame by frame.
class ConsoleConnection {
 public:
  // Null, with the reason in `error`, when no door listens at `path`.
  static std::unique_ptr<ConsoleConnection> Open(const std::string& path,
                                                 std::string* error);
  ~ConsoleConnection();

  bool Send(FrameType type, std::string_view payload = {});
  // The next frame, waiting at most `timeout_ms`. Nothing on a time-out,
  // or once the door has closed the connection (then closed() is true).
  std::optional<Frame> Receive(int timeout_ms);
  bool closed() const { return closed_; }

 private:
  explicit ConsoleConnection(int fd) : fd_(fd) {}

  int fd_;
  FrameReader reader_;
  bool closed_ = false;
};

// Asks the door listening on `path` for its visit's status, waiting at
// most `timeout_ms`. Nothing, with the reason in `error`, when no door
// answers there.
std::optional<ServedStatus> QueryConsoleStatus(const std::string& path,
                                               int timeout_ms,
                                               std::string* error);

// Attaches to the door listening on `path` and shows its local screen in
// this terminal with curses, passing the sysop's keys to the door while
// this console is the one that types, until the sysop detaches (Ctrl-]),
// this terminal goes away or the visit ends. `name` labels the visit in
// the closing line. Returns that line (what ended the session) and sets
// `failed` when the console could not attach at all.
std::string RunAttachedConsole(const std::string& path, const std::string& name,
                               bool* failed);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_CONSOLE_CLIENT_H_
