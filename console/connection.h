#ifndef ZANTIVO_CONSOLE_CONNECTION_H_
#define ZANTIVO_CONSOLE_CONNECTION_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/protocol.h"
#include "platform/status.h"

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
  // Null, with the reason in `status`, when no door takes the connection
  // within `timeout_ms`.
  static std::unique_ptr<ConsoleConnection> Open(
      const std::string& path, Status* status,
      int timeout_ms = kConsoleAnswerMs);
  ~ConsoleConnection();

  // Asks to watch, as this console's protocol version, and waits at most
  // `timeout_ms` for the door's first answer: the console's role. Nothing,
  // with the reason in `status` (not answering, refused and why, closed),
  // when the door does not take this console.
  std::optional<Frame> Attach(int timeout_ms, Status* status);

  // False when the frame could not go out whole within a second.
  bool Send(FrameType type, std::string_view payload = {});
  // Bytes as they are, for tests of what a door does with malformed input.
  bool SendBytes(std::string_view bytes);
  // The next frame, waiting at most `timeout_ms`. Nothing on a time-out,
  // or once the door has closed the connection (then closed() is true).
  std::optional<Frame> Receive(int timeout_ms);
  bool closed() const { return closed_; }

  // For a console that waits on its terminal too: the descriptor to poll,
  // and then, once it is readable, ReadReady takes what has arrived without
  // waiting and Next hands out its whole frames.
  int descriptor() const { return fd_; }
  void ReadReady();
  std::optional<Frame> Next() { return reader_.Next(); }

  // Bytes for the door sent as it takes them, never waiting: Queue keeps
  // them, FlushQueued sends what the door takes now (call it when the
  // descriptor can take more). False when the connection has failed; what
  // was queued is dropped then.
  void Queue(std::string_view bytes) { queued_.append(bytes); }
  bool FlushQueued();
  size_t queued() const { return queued_.size(); }

 private:
  ConsoleConnection(int fd, std::string path)
      : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
  FrameReader reader_;
  std::string queued_;
  bool closed_ = false;
};

// One door's answer to a status request.
struct StatusAnswer {
  std::optional<ServedStatus> served;
  ConsoleFailure failure = ConsoleFailure::kNone;
  Status error;  // the socket's path and why, when nothing was served
};

// Asks the doors listening on `paths` for their visits' status, all at
// once, waiting at most `timeout_ms` in all: a home of many nodes is asked
// in about the time its slowest door takes. One answer a path, in order.
std::vector<StatusAnswer> QueryConsoleStatuses(
    const std::vector<std::string>& paths, int timeout_ms = kConsoleAnswerMs);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_CONNECTION_H_
