#include "session/door_table_talk.h"

#include <gtest/gtest.h>

#include "poker/game.h"
#include "poker/hand_cycle.h"
#include "tests/scripted_random.h"
#include "tests/scripted_talk.h"
#include "tests/stacked_deck.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// One hand from a stacked deck and the computer's draws, played by `talk`.
void PlayStackedHand(TableTalk& talk, SeedClock& clock, const char* deal,
                     std::deque<int> decisions) {
  ScriptedRandom random(StackedDeck(deal));
  random.values_.insert(random.values_.end(), decisions.begin(),
                        decisions.end());
  Game game(talk, clock);
  game.random = &random;
  game.table.PlayerBank = 995;
  game.table.ComputerBank = 9995;
  game.table.Pot = 10;
  PlayHand(game);
}

// The engine's tests play from a script; a visit plays through the door.
// The same keys must give the caller the same bytes either way.
TEST(DoorTableTalkTest, SendsWhatTheScriptedTalkSays) {
  static const struct {
    const char* label;
    const char* deal;  // caller and computer alternate, then the draw
    std::deque<int> decisions;
    const char* keys;
  } kCases[] = {
      {"a fold after refused wagers",
       "10S KS 10H 9H 2C 6C 5D 4D 7S 3H", {0}, "501\r-2\r99999\r-1\r"},
      {"a lone minus sign", "10S KS 10H 9H 2C 6C 5D 4D 7S 3H", {0}, "-\r"},
      {"a draw with refused keys and a showdown",
       "10S 10C 10H 10D 2C AS 5D KH 7S QC 3S 8D JC", {0, 0, 0, 0},
       "\r" "x9" "3" "0" "3" "3" "q" "5" "\r"},
      {"the computer folds in the second round",
       "10S KS 10H KH 2C 6C 5D 4D 7S 3H 2D 8C 9D", {9, 9, 0}, "\r0" "300\r"},
  };
  for (const auto& c : kCases) {
    ScriptedTalk scripted(c.keys);
    PlayStackedHand(scripted, scripted, c.deal, c.decisions);

    DialogueRig rig;
    rig.platform.CallerTypes(At(12, 0), c.keys);
    DoorTableTalk door(rig.dialogue);
    PlayStackedHand(door, door, c.deal, c.decisions);
    EXPECT_EQ(rig.platform.sent, scripted.said) << c.label;
  }
}

}  // namespace
}  // namespace zantivo
