#include "session/checks.h"

#include "door/dialogue.h"
#include "poker/game.h"
#include "poker/hand_cycle.h"

namespace zantivo {

bool CheckTimeAndBust(Console& console, Game& game) {
  TableState& t = game.table;
  // The warning is not remembered: it repeats before every later hand.
  if (!CallerTimeRemainsAt(console.config(),
                           console.platform().Now().MinuteOfDay(), 5)) {
    console.DoorWriteLn(console.caller().FirstName +
                        ", you have less than 5 minutes left to play.");
  }
  t.ComputerBank -= t.Ante;
  if (t.ComputerBank >= 0) {
    t.PlayerBank -= t.Ante;
    if (t.PlayerBank >= 0) {
      t.Pot += 2 * t.Ante;
      ShowBanksAndPot(game);
      return true;
    }
    console.DoorWriteLn();
    console.DoorWriteLn("I WIN, You are BUSTED!");
    console.DoorWriteLn();
    t.PlayerBank += t.Ante;
    t.ComputerBank += t.Ante;
    return false;
  }
  console.DoorWriteLn();
  console.DoorWriteLn("You WIN, I am BUSTED!");
  console.DoorWriteLn();
  t.ComputerBank += t.Ante;
  return false;
}

}  // namespace zantivo
