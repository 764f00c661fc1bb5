/*
 * Recognises control bytes and blanks them one for one, so the text keeps its length and its
 * columns.
 */
#include "text/printable.h"

#include <cstdint>

namespace zantivo {

bool IsAsciiControl(uint8_t byte) { return byte < 32 || byte == 127; }

bool IsControlByte(uint8_t byte) {
  return IsAsciiControl(byte) || (byte >= 128 && byte <= 159);
}

std::string BlankControls(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (IsControlByte(static_cast<uint8_t>(c))) c = ' ';
  }
  return shown;
}

}  // namespace zantivo
