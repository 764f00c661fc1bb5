#include "session/checks.h"

#include <gtest/gtest.h>

#include "poker/game.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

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
    ConsoleRig rig;
    Game game(rig.console);
    game.table.PlayerBank = c.player;
    game.table.ComputerBank = c.computer;
    game.table.Pot = c.pot;
    EXPECT_EQ(CheckTimeAndBust(game), c.result) << c.label;
    EXPECT_EQ(game.table.PlayerBank, c.player_after) << c.label;
    EXPECT_EQ(game.table.ComputerBank, c.computer_after) << c.label;
    EXPECT_EQ(game.table.Pot, c.pot_after) << c.label;
    EXPECT_EQ(rig.platform.sent_, c.sent) << c.label;
  }
}

TEST(CheckTimeAndBustTest, WarnsInTheLastFiveMinutes) {
  static const struct {
    int64_t now;
    int end_minute;
    bool warned;
  } kCases[] = {
      {At(14, 24, 59), 14 * 60 + 30, false},
      {At(14, 25), 14 * 60 + 30, true},
      {At(14, 45), 14 * 60 + 30, true},  // repeats after the end too
      {At(23, 57), 2, true},             // 00:02 - 5 = -3: wraps after 22:00
      {At(23, 56), 2, false},
  };
  for (const auto& c : kCases) {
    FakePlatform platform(c.now);
    Console console(platform);
    DoorConfig config;
    config.EndMinute = static_cast<int16_t>(c.end_minute);
    console.Configure(config, CallerInfo{"Jane Doe", "Jane", "R   "});
    Game game(console);
    game.table.PlayerBank = 1000;
    CheckTimeAndBust(game);
    EXPECT_EQ(platform.sent_.starts_with(
                  "Jane, you have less than 5 minutes left to play.\r\n"),
              c.warned)
        << c.now;
  }
}

}  // namespace
}  // namespace zantivo
