#ifndef ZANTIVO_DOOR_CHAT_H_
#define ZANTIVO_DOOR_CHAT_H_

namespace zantivo {

class Dialogue;

// The sysop's chat: every key from either side goes to the caller until the
// sysop's Esc clears ChatActive. Runs nested inside the wait that saw F10.
// REQUIRES: dialogue.ChatActive is set.
void SysopChat(Dialogue& dialogue);

}  // namespace zantivo

#endif  // ZANTIVO_DOOR_CHAT_H_
