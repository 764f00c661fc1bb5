#ifndef ZANTIVO_PLATFORM_LINE_LINE_SETTING_H_
#define ZANTIVO_PLATFORM_LINE_LINE_SETTING_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zantivo {

// The caller's line as ZANTIVO_LINE names it, read once for the door, the
// platform and the launcher alike: "" or "stdio", "telnet", "rlogin",
// "socket:N", "connect:HOST:PORT", "unix:PATH", "serial" or
// "serial:DEVICE".
struct LineSetting {
  enum class Kind { kStdio, kTelnet, kRLogin, kSocket, kConnect, kUnix, kSerial };
  Kind kind = Kind::kStdio;
  // connect's HOST:PORT, unix's PATH, serial's DEVICE (empty for a plain
  // "serial": the device comes from the drop file's port).
  std::string address;
  // socket:N's N: a whole decimal number from 0; -1 when the text after
  // "socket:" is none.
  int descriptor = -1;
};

// Nothing when `text` names no kind of line.
std::optional<LineSetting> ParseLineSetting(std::string_view text);

// The descriptors the caller is reached on, as far as they are known before
// the line is opened: the board's standard input and output for stdio,
// telnet and rlogin, N for a socket:N that names one, none otherwise.
std::vector<int> CallerDescriptorsOf(const LineSetting& line);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_LINE_SETTING_H_
