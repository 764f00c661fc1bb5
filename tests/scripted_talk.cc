/*
 * Plays the caller from a script of keys. GetKey and ReadNumber both draw through NextKey, which
 * moves one shared read position, and echo through Say, so `said` holds questions and answers in
 * the order they happened.
 */
#include "tests/scripted_talk.h"

#include <algorithm>
#include <stdexcept>

namespace zantivo {

void ScriptedTalk::Say(std::string_view line) {
  said.append(line);
  said.append("\r\n");
}

void ScriptedTalk::SayPart(std::string_view text) { said.append(text); }

uint8_t ScriptedTalk::NextKey() {
  if (next_ == keys.size()) throw std::logic_error("no scripted key left");
  return static_cast<uint8_t>(keys[next_++]);
}

uint8_t ScriptedTalk::GetKey() {
  uint8_t key = NextKey();
  if (key >= 'a' && key <= 'z') key = static_cast<uint8_t>(key - 32);
  if (key < 32 || key > 126) {
    // A key that does not print echoes as an empty line and counts as Enter.
    Say("");
    return 13;
  }
  Say(std::string(1, static_cast<char>(key)));
  return key;
}

bool ScriptedTalk::ReadNumber(int16_t& value) {
  std::string entry;
  for (uint8_t key = NextKey(); key != '\r'; key = NextKey()) {
    const bool digit = key >= '0' && key <= '9';
    const size_t room = (!entry.empty() && entry[0] == '-') ? 6 : 5;
    // Five digits fit, or six characters with a minus; "-" is accepted only first.
    if (digit ? entry.size() == room : !(key == '-' && entry.empty())) {
      throw std::logic_error("scripted entry is not a number");
    }
    entry.push_back(static_cast<char>(key));
  }
  Say(entry);
  value = 0;
  // Enter alone is a valid 0; a lone minus also leaves 0 but returns false.
  if (entry.empty()) return true;
  if (entry == "-") return false;
  value = static_cast<int16_t>(std::clamp(std::stol(entry), -32768L, 32767L));
  return true;
}

}  // namespace zantivo
