#ifndef ZANTIVO_DOOR_PROMPTS_H_
#define ZANTIVO_DOOR_PROMPTS_H_

#include <cstdint>

namespace zantivo {

class Dialogue;

// Waits for one key, echoes it and ends the line. Returns the key upper-
// cased, or carriage return (13) for a key that is not printable.
uint8_t GetKey(Dialogue& dialogue);

// Lets the user type and edit a signed whole number ended by Enter. Returns
// true with the number (0 for an empty entry), or false with 0 when the
// entry does not convert (a lone minus sign). Entries beyond the 16-bit
// range saturate at -32768 or 32767 rather than wrap.
bool ReadNumber(Dialogue& dialogue, int16_t& value);

}  // namespace zantivo

#endif  // ZANTIVO_DOOR_PROMPTS_H_
