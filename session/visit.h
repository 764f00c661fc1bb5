#ifndef ZANTIVO_SESSION_VISIT_H_
#define ZANTIVO_SESSION_VISIT_H_

#include <string>

#include "console/visit_status.h"
#include "door/dialogue.h"
#include "poker/game.h"
#include "session/door_table_talk.h"
#include "session/ledger.h"

namespace zantivo {

class FileSystem;
class Platform;

// Everything one caller's visit holds. main builds one; every test builds
// its own, so none inherits another's state.
struct Visit {
  Visit(Platform& platform, FileSystem& files)
      : dialogue(platform), talk(dialogue), game(talk, talk), ledger(files) {}

  Dialogue dialogue;
  // The engine talks to the caller, and takes its seed, through the door.
  DoorTableTalk talk;
  Game game;
  Ledger ledger;
  // Where pkr.cfg is read from (the working directory by default).
  std::string config_path = "pkr.cfg";
  // The caller's line as the sysop chose it, for the log.
  std::string line_name = "stdio";
  // Told who plays and with what bank as that changes (the sysop's
  // consoles); none by default.
  VisitObserver* observer = nullptr;
};

// Runs the visit from start-up to farewell. Throws VisitEnded when the
// visit ends early (a file that cannot be read, a lost carrier, F5, the
// time-out); either way the caller's balance is that of the last whole hand.
// The sysop's log gets one line for each failure of set-up, and for a visit
// that began, its start and its end (how, hands played, the banks).
void RunVisit(Visit& visit);

}  // namespace zantivo

#endif  // ZANTIVO_SESSION_VISIT_H_
