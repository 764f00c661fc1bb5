#ifndef ZANTIVO_DOOR_CHAT_H_
#define ZANTIVO_DOOR_CHAT_H_

#include <cstdint>
#include <string>

namespace zantivo {

// What one key typed in the sysop's chat puts on the caller's screen: its
// text (the key itself, or a bell for a key the chat refuses), then, when
// `new_line` is set, a new line.
struct ChatEcho {
  std::string text;
  bool new_line = false;
};

// The chat's current line. Every key from either side goes to the caller;
// the line breaks by itself after 78 characters. Backspaces and refused
// keys count down, so the count can go below 0 and the break comes later.
class ChatLine {
 public:
  ChatEcho Key(uint8_t key);

 private:
  int column_ = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_DOOR_CHAT_H_
