#ifndef ZANTIVO_TEXT_PRINTABLE_H_
#define ZANTIVO_TEXT_PRINTABLE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace zantivo {

// The bytes every terminal acts on: 0 to 31 and 127.
bool IsAsciiControl(uint8_t byte);
// Those, and 128 to 159, which terminals that take 8-bit controls read as
// ESC sequences (155 is a CSI): the rule for raw bytes sent to a terminal.
bool IsControlByte(uint8_t byte);

// `text` with every byte a terminal may act on shown as a blank: the
// control bytes 0 to 31 and 127, and 128 to 159, which terminals that take
// 8-bit controls read as ESC sequences (155 is a CSI). For text that came
// from outside and goes to a terminal, such as a name: it cannot move the
// cursor, clear a screen or ring a bell.
std::string BlankControls(std::string_view text);

}  // namespace zantivo

#endif  // ZANTIVO_TEXT_PRINTABLE_H_
