#ifndef ZANTIVO_POKER_TABLE_TALK_H_
#define ZANTIVO_POKER_TABLE_TALK_H_

#include <cstdint>
#include <string_view>

namespace zantivo {

// Everything the engine says to the caller and asks of the caller. The
// engine decides what to say and checks every answer itself; the other side
// only carries words and keys. The door's dialogue is one such side; a test
// or a benchmark plays from a script with no dialogue at all. An answer may
// never come back: the side may end the visit from inside the wait.
class TableTalk {
 public:
  virtual ~TableTalk() = default;

  // A whole line, its end included; a blank line for empty text. The door
  // shows at most 80 bytes of one call, so a line fits one row.
  virtual void Say(std::string_view line) = 0;
  // Text with the line left open: a prompt, or the start of a line.
  virtual void SayPart(std::string_view text) = 0;

  // One key, echoed, and the line ended. Returns the key upper-cased, or
  // carriage return (13) for a key that is not printable.
  virtual uint8_t GetKey() = 0;
  // A signed whole number ended by Enter, echoed as typed. Returns true
  // with the number (0 for an empty entry), or false with 0 when the entry
  // does not convert (a lone minus sign). Entries beyond the 16-bit range
  // saturate at -32768 or 32767.
  virtual bool ReadNumber(int16_t& value) = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_POKER_TABLE_TALK_H_
