/*
 * Clears the local screen, shows a title on the blanked bar, pauses, then writes the caller's
 * name, the clock and the key help. Dialogue places the cursor and Platform writes the text. One
 * clock reading serves both the display and the return value, so the two agree.
 */
#include "door/status_bar.h"

#include <cstdio>
#include <string>

#include "door/dialogue.h"

namespace zantivo {

int DrawStatusBar(Dialogue& dialogue) {
  Platform& platform = dialogue.platform();
  // Written from column 2, 78 blanks end at column 79, so columns 1 and 80 keep the cleared
  // colours.
  const std::string bar_blanks(78, ' ');

  platform.SetLocalColours(15, 0);
  dialogue.ClearWindow(1, 1, 80, 25);
  platform.SetLocalColours(0, 7);
  dialogue.SetCursor(2, 24);
  platform.WriteLocal(bar_blanks);
  dialogue.SetCursor(2, 25);
  platform.WriteLocal(bar_blanks);
  dialogue.SetCursor(21, 24);
  platform.WriteLocal("ZANTIVO");
  platform.Pause(3000);

  dialogue.SetCursor(2, 24);
  platform.WriteLocal(bar_blanks);
  dialogue.SetCursor(5, 24);
  platform.WriteLocal("Caller: " + dialogue.caller().CallerName);
  dialogue.SetCursor(63, 24);
  // Read after the pause: a start at 09:04:58 shows 09:05.
  TimeOfDay now = platform.Now();
  char time_on[16];
  std::snprintf(time_on, sizeof time_on, "%02d:%02d", now.hour, now.minute);
  platform.WriteLocal(std::string("Time on: ") + time_on);
  dialogue.SetCursor(18, 25);
  platform.WriteLocal("<F5> Exit     <F10> Chat ON     <ESC> Chat OFF");
  platform.SetLocalColours(15, 0);
  dialogue.SetCursor(1, 22);
  return now.MinuteOfDay();
}

}  // namespace zantivo
