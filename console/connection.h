#ifndef ZANTIVO_CONSOLE_CONNECTION_H_
#define ZANTIVO_CONSOLE_CONNECTION_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/protocol.h"

namespace zantivo {

// How long a console waits for a door to take its connection and answer
// (a door serves its consoles in every wait, so a live one answers at
// once). After it the door is "not answering".
inline constexpr int kConsoleAnswerMs = 2000;

// Why a console got no answer at a socket.
enum class ConsoleFailure {
  kNone,
  kNoVisit,       // nothing there, or a socket nobody listens on
  kDenied,        // the socket or its folder is another user's
  kNotAnswering,  // no answer within the time limit
  kRefused,       // the door said no (and why)
  kOther,
};

// One connection to a door's console socket, frame by frame. It never
// blocks: every wait has a limit.
class ConsoleConnection {
 public:
  // Null, with the reason in `error`, when no door takes the connection
  // within `timeout_ms`.
  static std::unique_ptr<ConsoleConnection> Open(
      const std::string& path, std::string* error,
      int timeout_ms = kConsoleAnswerMs);
  ~ConsoleConnection();

  // False when the frame could not go out whole within a second.
  bool Send(FrameType type, std::string_view payload = {});
  // Bytes as they are, for tests of what a door does with malformed input.
  bool SendBytes(std::string_view bytes);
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

// One door's answer to a status request.
struct StatusAnswer {
  std::optional<ServedStatus> served;
  ConsoleFailure failure = ConsoleFailure::kNone;
  std::string error;  // the socket's path and why, when nothing was served
};

// Asks the doors listening on `paths` for their visits' status, all at
// once, waiting at most `timeout_ms` in all: a home of many nodes is asked
// in about the time its slowest door takes. One answer a path, in order.
std::vector<StatusAnswer> QueryConsoleStatuses(
    const std::vector<std::string>& paths, int timeout_ms = kConsoleAnswerMs);

// Attaches to the door listening on `path` and shows its local screen in
// this terminal with curses, passing the sysop's keys to the door while
// this console is the one that types, until the sysop detaches (Ctrl-]),
// this terminal goes away or the visit ends. `name` labels the visit in
// the closing line. Returns that line (what ended the session) and sets
// `failed` when the console could not attach at all (no door took the
// connection and answered within kConsoleAnswerMs, or it refused).
std::string RunAttachedConsole(const std::string& path, const std::string& name,
                               bool* failed);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_CONNECTION_H_
