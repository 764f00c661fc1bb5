#ifndef ZANTIVO_PLATFORM_LINE_RLOGIN_PROTOCOL_H_
#define ZANTIVO_PLATFORM_LINE_RLOGIN_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantivo {

// The RLogin protocol (RFC 1282) in pure code: the opening a client sends,
// and the window-size records it sends in the stream afterwards.

// The opening: a NUL, then three NUL-ended strings.
struct RLoginOpening {
  std::string client_user;
  std::string server_user;
  std::string terminal;  // "ansi-bbs/115200" as sent, speed included
};

// The longest field taken: a user name, a secret or a terminal type is a
// few dozen bytes, and a peer that sends more is not an RLogin client.
inline constexpr size_t kMaxRLoginField = 256;

// Reads the opening a byte at a time, so that not one byte past it is
// taken from the connection (what follows belongs to the door).
class RLoginOpeningReader {
 public:
  enum class State { kMore, kDone, kBad };
  // REQUIRES: the state so far is kMore.
  State Take(uint8_t byte);
  State state() const { return state_; }
  const RLoginOpening& opening() const { return opening_; }
  // Why the opening is not one, once kBad: for the log.
  const std::string& why() const { return why_; }

 private:
  State state_ = State::kMore;
  int field_ = -1;  // -1 before the first NUL, then 0..2
  RLoginOpening opening_;
  std::string why_;
};

// The terminal field split: "xtrn=zantivo/115200" is the type
// "xtrn=zantivo" and the speed "115200".
struct RLoginTerminal {
  std::string type;
  std::string speed;
};
RLoginTerminal SplitTerminal(std::string_view terminal);

// The door a terminal type names with xtrn=CODE (Synchronet's and the
// game servers' convention), or nothing.
std::optional<std::string> DoorCodeOf(std::string_view terminal_type);

// The caller's window, as the client's record gives it.
struct WindowSize {
  int rows = 0, columns = 0, x_pixels = 0, y_pixels = 0;
  bool operator==(const WindowSize&) const = default;
};

// The byte the server sends as urgent data to ask for window records.
inline constexpr uint8_t kWindowRequest = 0x80;

// Takes the client's window records (FF FF 73 73 and four 16-bit
// big-endian numbers) out of the stream wherever they come, a record
// split across reads included; everything else is the caller's, byte for
// byte. A byte that may begin a record is held until the next shows it
// does not (a lone 0xFF typed last waits for the next key).
class WindowRecordFilter {
 public:
  // Takes the stream's next byte; the caller's bytes it lets go (held
  // ones first) are appended to ready().
  void Take(uint8_t byte);
  // The caller's bytes ready to hand out, in order; the caller takes them.
  std::string& ready() { return ready_; }
  // The last window a record gave, and whether a record has come since
  // the last call.
  std::optional<WindowSize> window() const { return window_; }
  bool TakeWindowNews() {
    const bool news = news_;
    news_ = false;
    return news;
  }

 private:
  std::string held_;  // a record's first bytes, until it is one or not
  std::string ready_;
  std::optional<WindowSize> window_;
  bool news_ = false;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_RLOGIN_PROTOCOL_H_
