#ifndef ZANTIVO_CONSOLE_PROTOCOL_H_
#define ZANTIVO_CONSOLE_PROTOCOL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/visit_status.h"
#include "platform/platform.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {

// The socket in a door's working folder on which the sysop's console
// attaches to a remote visit. When a live door holds it already (doors that
// share a folder), a door offers "console.PID.sock" instead.
inline constexpr char kConsoleSocketName[] = "console.sock";

// The wire's version, carried in the attach frame. A door serves only a
// console of its own version and refuses any other with a line that names
// both (a console that sends none speaks version 1, the first).
inline constexpr int kConsoleProtocolVersion = 2;

// What the door and zantivo-console say to each other over that socket:
// frames of a type byte, a 16-bit big-endian payload length and the
// payload.
enum class FrameType : char {
  // Console to door.
  kAttach = 'A',         // AttachPayload: send me the screen; I type if no
                         // other console does
  kStatusRequest = 'Q',  // send me the visit's status
  kKey = 'K',            // a local key: character, scan code
  // Door to console.
  kRole = 'M',     // kRoleTypes or kRoleWatches
  kRow = 'R',      // row number, 80 characters, 80 attributes
  kCursor = 'C',   // column, row
  kBells = 'B',    // how many bells rang on the local screen
  kStatus = 'S',   // EncodeStatus
  kRefused = 'N',  // why, as text; the door closes the connection after it
};

inline constexpr char kRoleTypes = 'T';
inline constexpr char kRoleWatches = 'W';

// The console's key that leaves the visit running and detaches (Ctrl-],
// as telnet uses it).
inline constexpr uint8_t kDetachKey = 0x1d;

inline constexpr size_t kMaxFramePayload = 0xffff;

struct Frame {
  FrameType type;
  std::string payload;
};

// A payload longer than kMaxFramePayload is cut.
std::string EncodeFrame(FrameType type, std::string_view payload = {});

// Collects bytes as they arrive and hands out whole frames.
class FrameReader {
 public:
  void Append(std::string_view bytes) { buffer_.append(bytes); }
  std::optional<Frame> Next();
  size_t buffered() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  size_t start_ = 0;
};

// One row of the screen as a kRow payload, and back into a screen. A
// malformed payload changes nothing and gives false.
std::string RowPayload(const ScreenModel& screen, int row);
bool ApplyRow(std::string_view payload, ScreenModel& screen);

// The attach frame's payload: the console's protocol version in decimal.
// Decoding gives 1 for an empty payload and 0 for one not understood.
std::string AttachPayload(int version = kConsoleProtocolVersion);
int DecodeAttachVersion(std::string_view payload);
// What a door refuses a console of another version with, and what its
// console prints.
std::string VersionMismatch(int console_version);

std::string KeyPayload(const LocalKey& key);
std::optional<LocalKey> DecodeKey(std::string_view payload);

// The status as the door serves it, with the door's minute of the day so
// that minutes left count on the door's own clock.
struct ServedStatus {
  VisitStatus status;
  int now_minute = 0;
};
std::string EncodeStatus(const VisitStatus& status, int now_minute);
std::optional<ServedStatus> DecodeStatus(std::string_view payload);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_PROTOCOL_H_
