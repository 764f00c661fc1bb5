/*
 * Collects the antes before a hand by deducting first and testing for a negative bank afterwards,
 * undoing the deductions on failure.
 */
#include "session/checks.h"

#include "door/dialogue.h"
#include "poker/game.h"
#include "poker/hand_cycle.h"

namespace zantivo {

bool CheckTimeAndBust(Dialogue& dialogue, Game& game) {
  TableState& t = game.table;
  // The warning is not remembered: it repeats before every later hand.
  if (!CallerTimeRemainsAt(dialogue.config(),
                           dialogue.platform().Now().MinuteOfDay(), 5)) {
    dialogue.DoorWriteLn(dialogue.caller().FirstName +
                         ", you have less than 5 minutes left to play.");
  }
  // A bank of exactly 5 pays an ante of 5 and plays on with 0.
  t.ComputerBank -= t.Ante;
  if (t.ComputerBank >= 0) {
    t.PlayerBank -= t.Ante;
    if (t.PlayerBank >= 0) {
      t.Pot += 2 * t.Ante;
      ShowBanksAndPot(game);
      return true;
    }
    dialogue.DoorWriteLn();
    dialogue.DoorWriteLn("I WIN, You are BUSTED!");
    dialogue.DoorWriteLn();
    t.PlayerBank += t.Ante;
    t.ComputerBank += t.Ante;
    return false;
  }
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn("You WIN, I am BUSTED!");
  dialogue.DoorWriteLn();
  // Only this ante is returned, because the caller's bank has not been touched yet.
  t.ComputerBank += t.Ante;
  return false;
}

}  // namespace zantivo
