#ifndef ZANTIVO_DOOR_VISIT_END_H_
#define ZANTIVO_DOOR_VISIT_END_H_

#include <string>

namespace zantivo {

// Thrown when the visit ends from inside a wait or during set-up (a lost
// carrier, the sysop's exit key, the inactivity time-out, a missing file).
// Only main and the test harness catch it; nothing on the way may.
struct VisitEnded {
  // How, for the sysop's log: "carrier lost", "sysop's F5", ...
  std::string how;
};

}  // namespace zantivo

#endif  // ZANTIVO_DOOR_VISIT_END_H_
