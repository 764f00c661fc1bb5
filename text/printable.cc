#include "text/printable.h"

#include <cstdint>

namespace zantivo {

std::string BlankControls(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    const uint8_t byte = static_cast<uint8_t>(c);
    if (byte < 32 || byte == 127 || (byte >= 128 && byte <= 159)) c = ' ';
  }
  return shown;
}

}  // namespace zantivo
