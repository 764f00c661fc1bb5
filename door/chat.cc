#include "door/chat.h"

#include <string>

#include "door/dialogue.h"

namespace zantivo {

void SysopChat(Console& console) {
  // Characters on the current chat line. Backspaces and refused keys count
  // down, so it can go below 0 and the automatic break comes later.
  int column = 0;
  do {
    uint8_t key = console.WaitForKey();
    if (key == 13) {
      console.DoorWriteLn();
      column = 0;
    } else if ((key >= 32 && key <= 126) || key == 8) {
      console.DoorWrite(std::string(1, static_cast<char>(key)));
      column += key == 8 ? -1 : 1;
    } else {
      console.DoorWrite("\a");
      --column;
    }
    if (column == 78) {
      column = 0;
      console.DoorWriteLn();
    }
  } while (console.ChatActive);
}

}  // namespace zantivo
