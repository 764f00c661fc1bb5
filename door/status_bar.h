#ifndef ZANTIVO_DOOR_STATUS_BAR_H_
#define ZANTIVO_DOOR_STATUS_BAR_H_

namespace zantivo {

class Dialogue;

// Clears the local screen and draws the sysop's two status rows (24, 25),
// showing the title for three seconds first. Nothing reaches the caller.
// Leaves the cursor at column 1 of row 22 in bright white on black.
// Returns the minute of the day shown as the time on.
int DrawStatusBar(Dialogue& dialogue);

}  // namespace zantivo

#endif  // ZANTIVO_DOOR_STATUS_BAR_H_
