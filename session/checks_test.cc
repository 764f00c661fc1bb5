/*
 * Tests the step before each hand in two tables, one for the antes and one for the time warning.
 * Both run CheckTimeAndBust on a real Dialogue over a fake platform that collects the output. The
 * first compares banks, pot and the whole output, the second only whether the output opens with
 * the warning.
 */
#include "session/checks.h"

#include <gtest/gtest.h>

#include "poker/game.h"
#include "session/door_table_talk.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// A failed check must leave the three amounts as they began, so those rows repeat their starting
// values.
struct CheckCase {
  const char* label;
  double player, computer, pot;
  bool result;
  double player_after, computer_after, pot_after;
  const char* sent;
};

TEST(CheckTimeAndBustTest, AnteAndBusts) {
  static const CheckCase kCases[] = {
      {"both pay", 1000, 10000, 0, true, 995, 9995, 10,
       "Your bank: $ 995   My bank: $ 9995   Pot: $ 10\r\n"},
      {"held-over pot grows", 1000, 10000, 20, true, 995, 9995, 30,
       "Your bank: $ 995   My bank: $ 9995   Pot: $ 30\r\n"},
      {"exactly the ante", 5, 5, 0, true, 0, 0, 10,
       "Your bank: $ 0   My bank: $ 0   Pot: $ 10\r\n"},
      {"caller one short", 4, 10000, 0, false, 4, 10000, 0,
       "\r\nI WIN, You are BUSTED!\r\n\r\n"},
      {"caller below zero", -40, 10000, 0, false, -40, 10000, 0,
       "\r\nI WIN, You are BUSTED!\r\n\r\n"},
      {"computer first", 4, 4, 7, false, 4, 4, 7,
       "\r\nYou WIN, I am BUSTED!\r\n\r\n"},
  };
  for (const CheckCase& c : kCases) {
    DialogueRig rig;
    DoorTableTalk talk(rig.dialogue);
    Game game(talk, talk);
    game.table.PlayerBank = c.player;
    game.table.ComputerBank = c.computer;
    game.table.Pot = c.pot;
    EXPECT_EQ(CheckTimeAndBust(rig.dialogue, game), c.result) << c.label;
    EXPECT_EQ(game.table.PlayerBank, c.player_after) << c.label;
    EXPECT_EQ(game.table.ComputerBank, c.computer_after) << c.label;
    EXPECT_EQ(game.table.Pot, c.pot_after) << c.label;
    // Whole output is compared, so a time warning or an extra blank line would also fail the case.
    EXPECT_EQ(rig.platform.sent, c.sent) << c.label;
  }
}

// With a start at 14:00 and 30 minutes the end is 14:30. At 14:24:59 the minute is still 14:24 and
// six remain, so there is no warning; at 14:25 five remain and it appears.
TEST(CheckTimeAndBustTest, WarnsInTheLastFiveMinutes) {
  static const struct {
    int64_t now;
    // Start is in minutes after midnight: 21:30 is 1290, and 180 more gives 1470, which is 00:30
    // the next day.
    int start_minute, minutes;
    bool warned;
  } kCases[] = {
      {At(14, 24, 59), 14 * 60, 30, false},
      {At(14, 25), 14 * 60, 30, true},
      {At(14, 45), 14 * 60, 30, true},  // repeats after the end too
      {At(23, 57), 23 * 60 + 52, 10, true},  // the end, 00:02, after midnight
      {At(23, 56), 23 * 60 + 52, 10, false},
      {At(15, 0), 15 * 60, 546, false},     // the end is past midnight
      {At(0, 25), 21 * 60 + 30, 180, true},  // 21:30 + 180 ends at 00:30
      {At(0, 24), 21 * 60 + 30, 180, false},
      {At(12, 0), 12 * 60, 0, true},        // no time at all
      {At(23, 58), 0, 1440, false},         // a day never runs out
  };
  for (const auto& c : kCases) {
    FakePlatform platform(c.now);
    Dialogue dialogue(platform);
    DoorConfig config;
    config.StartMinute = static_cast<int16_t>(c.start_minute);
    config.MinutesAllowed = static_cast<int16_t>(c.minutes);
    dialogue.Configure(config, CallerInfo{"Jane Doe", "Jane", "R   "});
    DoorTableTalk talk(dialogue);
    Game game(talk, talk);
    game.table.PlayerBank = 1000;
    CheckTimeAndBust(dialogue, game);
    // Only the beginning is compared, since the line with the banks follows the warning.
    EXPECT_EQ(platform.sent.starts_with(
                  "Jane, you have less than 5 minutes left to play.\r\n"),
              c.warned)
        << c.now << " from " << c.start_minute << " for " << c.minutes;
  }
}

}  // namespace
}  // namespace zantivo
