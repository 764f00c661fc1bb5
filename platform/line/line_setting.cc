/*
 * Splits a line setting's text into a kind and what follows its prefix, then tells from that
 * result which descriptors the caller is on. Nothing is opened or looked up here, so an empty or
 * malformed address still parses and is left to whoever opens the line.
 */
#include "platform/line/line_setting.h"

#include <charconv>

namespace zantivo {

std::optional<LineSetting> ParseLineSetting(std::string_view text) {
  using Kind = LineSetting::Kind;
  LineSetting line;
  if (text.empty() || text == "stdio") {
    line.kind = Kind::kStdio;
  } else if (text == "telnet") {
    line.kind = Kind::kTelnet;
  } else if (text == "rlogin") {
    line.kind = Kind::kRLogin;
  } else if (text.starts_with("socket:")) {
    line.kind = Kind::kSocket;
    const std::string_view number = text.substr(7);
    int fd = -1;
    auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), fd);
    // The end test refuses "5x", from which from_chars would read 5. A bad number keeps kSocket
    // with -1, so it can be told from an unknown kind.
    if (error == std::errc() && end == number.data() + number.size() && fd >= 0) {
      line.descriptor = fd;
    }
  } else if (text.starts_with("connect:")) {
    line.kind = Kind::kConnect;
    line.address = text.substr(8);
  } else if (text.starts_with("unix:")) {
    line.kind = Kind::kUnix;
    line.address = text.substr(5);
  } else if (text == "serial" || text.starts_with("serial:")) {
    line.kind = Kind::kSerial;
    // "serial:" with nothing after it gives the same empty address as "serial".
    if (text != "serial") line.address = text.substr(7);
  } else {
    return std::nullopt;
  }
  return line;
}

std::vector<int> CallerDescriptorsOf(const LineSetting& line) {
  switch (line.kind) {
    case LineSetting::Kind::kStdio:
    case LineSetting::Kind::kTelnet:
    case LineSetting::Kind::kRLogin:
      return {0, 1};
    case LineSetting::Kind::kSocket:
      if (line.descriptor >= 0) return {line.descriptor};
      return {};
    case LineSetting::Kind::kConnect:
    case LineSetting::Kind::kUnix:
    case LineSetting::Kind::kSerial:
      return {};
  }
  return {};
}

}  // namespace zantivo
