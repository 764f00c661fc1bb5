#include "door/chat.h"

#include <string>

#include "door/dialogue.h"

namespace zantivo {

void SysopChat(Dialogue& dialogue) {
  // Characters on the current chat line. Backspaces and refused keys count
  // down, so it can go below 0 and the automatic break comes later.
  int column = 0;
  do {
    uint8_t key = dialogue.WaitForKey();
    if (key == 13) {
      dialogue.DoorWriteLn();
      column = 0;
    } else if ((key >= 32 && key <= 126) || key == 8) {
      dialogue.DoorWrite(std::string(1, static_cast<char>(key)));
      column += key == 8 ? -1 : 1;
    } else {
      dialogue.DoorWrite("\a");
      --column;
    }
    if (column == 78) {
      column = 0;
      dialogue.DoorWriteLn();
    }
  } while (dialogue.ChatActive);
}

}  // namespace zantivo
