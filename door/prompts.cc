#include "door/prompts.h"

#include <algorithm>
#include <string>

#include "door/dialogue.h"

namespace zantivo {
namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kBackspace = 8;

bool Printable(uint8_t c) { return c >= 32 && c <= 126; }
bool Digit(uint8_t c) { return c >= '0' && c <= '9'; }
uint8_t UpperCase(uint8_t c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

}  // namespace

uint8_t GetKey(Dialogue& dialogue) {
  dialogue.ChatActive = false;
  uint8_t key = UpperCase(dialogue.WaitForKey());
  if (Printable(key)) {
    dialogue.DoorWriteLn(std::string(1, static_cast<char>(key)));
    return key;
  }
  dialogue.DoorWriteLn();
  return kCarriageReturn;
}

bool ReadNumber(Dialogue& dialogue, int16_t& value) {
  dialogue.ChatActive = false;
  std::string entry;
  value = 0;
  for (;;) {
    uint8_t key = UpperCase(dialogue.WaitForKey());
    const size_t maximum = (!entry.empty() && entry[0] == '-') ? 6 : 5;
    const bool room = entry.size() < maximum;
    if (Digit(key) && room) {
      const char digit = static_cast<char>(key);
      entry.push_back(digit);
      dialogue.DoorWrite(std::string_view(&digit, 1));
    } else if (key == '-' && entry.empty()) {
      entry.push_back('-');
      dialogue.DoorWrite("-");
    } else if (key == '-' && room) {
      // A minus sign inside a number is ignored without a bell.
    } else if (key == kBackspace && !entry.empty()) {
      dialogue.DoorWrite("\b \b");
      entry.pop_back();
    } else if (key == kCarriageReturn) {
      dialogue.DoorWriteLn();
      break;
    } else if (Digit(key)) {
      // A digit beyond the maximum length is ignored without a bell.
    } else {
      dialogue.DoorWrite("\a");
    }
  }
  if (entry.empty()) return true;
  if (entry == "-") return false;
  // At most a sign and five digits, so this fits an int before saturating.
  long number = std::stol(entry);
  value = static_cast<int16_t>(std::clamp(number, -32768L, 32767L));
  return true;
}

}  // namespace zantivo
