/*
 * Checks the computer's betting decision against a table of cases, then whole betting rounds by
 * the text, pot, banks and flags they leave. Each case builds a fresh BettingRig, where one script
 * supplies the random draws and another supplies the caller's keys and records what is said.
 * Decision cases call ComputerBetDecision directly, while round tests go through PlayRound, which
 * sets the table, loads both scripts and runs BettingRound. The computer takes one draw at each
 * turn, so `r` needs one value for each of its turns.
 */
#include "poker/betting.h"

#include <gtest/gtest.h>

#include "poker/game.h"
#include "tests/scripted_random.h"
#include "tests/scripted_talk.h"

namespace zantivo {
namespace {

// The order of members matters: `game` is built on `talk`, so `talk` must come first. `random`
// comes after `game` and is linked in the constructor's body, when every member exists.
struct BettingRig {
  BettingRig() {
    game.random = &random;
    game.table.PlayerBank = 1000;
    game.table.ComputerBank = 10000;
  }
  ScriptedTalk talk;
  Game game{talk, talk};
  ScriptedRandom random;
};

TEST(ComputerBetDecisionTest, Table) {
  // r is the draw in 0..98, so R = 5 * (r + 1).
  static const struct {
    const char* label;
    double score;
    // What the computer and the caller have paid in this round; p - c is how far the computer is
    // behind.
    double c, p;
    int raise_count, round, r;
    bool flush_draw, straight_draw;
    int expected;
  } kCases[] = {
      {"weak, 50 behind calls", 50, 0, 50, 1, 1, 0, false, false, 0},
      {"weak, 55 behind folds", 50, 0, 55, 1, 1, 0, false, false, -1},
      {"109 uses 50 before the limit", 109, 0, 55, 1, 1, 0, false, false, -1},
      {"109 uses 200 at the limit", 109, 0, 200, 4, 1, 0, false, false, 0},
      {"109 at the limit, 201 behind", 109, 0, 201, 4, 1, 0, false, false, -1},
      {"108 at the limit uses 50", 108, 0, 51, 4, 1, 0, false, false, -1},
      {"jacks, 100 behind raises R mod 50", 110, 0, 100, 1, 1, 6, false,
       false, 35},
      {"jacks, 101 behind folds", 150, 0, 101, 1, 1, 6, false, false, -1},
      {"two pair round 1: R mod 50", 250, 0, 0, 0, 1, 12, false, false, 15},
      {"two pair round 2: R mod 100", 250, 0, 0, 0, 2, 12, false, false, 65},
      {"two pair 201 behind folds", 399, 0, 201, 2, 2, 12, false, false, -1},
      {"trips of deuces round 1: R mod 50", 401, 0, 1000, 2, 1, 98, false,
       false, 45},
      {"trips of aces round 2: limit - R", 413, 0, 1000, 2, 2, 98, false,
       false, 5},
      {"straight flush round 2, small R", 1013, 0, 0, 0, 2, 0, false, false,
       495},
      {"a bluff of 450 bets like trips", 450, 0, 1000, 2, 1, 98, false, false,
       45},
      {"trips at the limit always calls", 405, 0, 5000, 4, 2, 0, false, false,
       0},
      {"four of a kind at the limit always calls", 901, 0, 5000, 4, 2, 0,
       false, false, 0},
      {"flush draw never bets", 12, 0, 0, 0, 1, 50, true, false, 0},
      {"straight draw folds 51 behind", 12, 0, 51, 2, 2, 50, false, true, -1},
      {"draw rule overrides a bluff value", 600, 0, 0, 0, 2, 50, true, false,
       0},
      {"draw rule not at the limit", 250, 0, 150, 4, 2, 50, true, false, 0},
  };
  // The limit here is 500. A draw of 12 makes R 65, which gives 15 by R mod 50 and 65 by R mod
  // 100; a draw of 98 makes R 495, and 500 - 495 is 5. The fold test is strict, so being behind by
  // exactly the margin does not fold. In the last case the draw rule's margin of 50 would fold at
  // 150 behind, but at the limit the margin is 200 and the answer is 0.
  for (const auto& c : kCases) {
    BettingRig rig;
    rig.random.values_ = {c.r};
    rig.game.table.RaiseCount = static_cast<int16_t>(c.raise_count);
    rig.game.table.BettingRoundNo = static_cast<int16_t>(c.round);
    rig.game.analysis.HasFlushDraw = c.flush_draw;
    rig.game.analysis.HasStraightDraw = c.straight_draw;
    EXPECT_EQ(ComputerBetDecision(rig.game, c.score, c.c, c.p), c.expected)
        << c.label;
    // The range asked for is (500 - 5) / 5 = 99. One draw is expected even where the decision
    // makes no use of it, which keeps scripted draws in step with turns.
    EXPECT_EQ(rig.random.asked_, std::deque<int>{99}) << c.label;
  }
}

// A round from a pot of `pot`, the computer's score `score`, its draws `r`
// and the caller's keys; returns what the caller saw.
std::string PlayRound(BettingRig& rig, double pot, HandScore score,
                      std::deque<int> r, const std::string& keys,
                      int round = 1) {
  // Round bets, raise count and fold flags are left out because BettingRound resets them itself.
  rig.game.table.Pot = pot;
  rig.game.table.ComputerScore = score;
  rig.game.table.BettingRoundNo = static_cast<int16_t>(round);
  rig.random.values_ = r;
  rig.talk.keys = keys;
  BettingRound(rig.game);
  return rig.talk.said;
}

TEST(BettingRoundTest, CheckAndCheckMovesNoMoney) {
  BettingRig rig;
  // Enter alone counts as a wager of 0, which is a check here because the computer has bet
  // nothing.
  EXPECT_EQ(PlayRound(rig, 10, 50, {0}, "\r"),
            "I will check.\r\nEnter your wager $ \r\nYou checked too.\r\n");
  EXPECT_EQ(rig.game.table.Pot, 10);
  // The computer's check counts as one raise, so it cannot check again in this round; the caller's
  // check adds nothing.
  EXPECT_EQ(rig.game.table.RaiseCount, 1);
  EXPECT_FALSE(rig.game.table.PlayerFolded || rig.game.table.ComputerFolded);
}

TEST(BettingRoundTest, OpeningBetWordingDependsOnThePot) {
  // A bet that finds only the two antes in the pot opens; one that finds
  // money held over from a tied hand raises the pot.
  static const struct {
    const char* label;
    // Opening means the pot equals both antes plus the bet. From 10, a bet of 25 makes 35 and
    // opens; from 30 it makes 55 and does not.
    double pot;
    HandScore score;
    std::deque<int> r;
    const char* keys;
    const char* sent;
    double pot_after;
  } kCases[] = {
      // R = 25 when r = 4 and the score is two pair (R mod 50 = 25).
      {"the computer opens", 10, 250, {4}, "\r",
       "I will open with a bet of $ 25\r\nEnter your wager $ \r\n"
       "You called my bet.\r\n",
       60},
      {"the computer bets into a held-over pot", 30, 250, {4}, "\r",
       "I will raise the pot $ 25\r\nEnter your wager $ \r\n"
       "You called my bet.\r\n",
       80},
      {"the caller opens after a check", 10, 50, {0, 0}, "20\r",
       "I will check.\r\nEnter your wager $ 20\r\n"
       "You openned with a bet of $ 20\r\nI call your bet.\r\n",
       50},
      {"the caller bets into a held-over pot", 30, 50, {0, 0}, "20\r",
       "I will check.\r\nEnter your wager $ 20\r\n"
       "You saw my bet and raised $ 20\r\nI call your bet.\r\n",
       70},
  };
  for (const auto& c : kCases) {
    BettingRig rig;
    EXPECT_EQ(PlayRound(rig, c.pot, c.score, c.r, c.keys), c.sent) << c.label;
    const TableState& t = rig.game.table;
    EXPECT_EQ(t.Pot, c.pot_after) << c.label;
    // The banks start at 1000 and 10000, so with the starting pot the sum must stay the same
    // whatever is paid.
    EXPECT_EQ(t.PlayerBank + t.ComputerBank + t.Pot, 11000 + c.pot) << c.label;
  }
}

TEST(BettingRoundTest, RaisesPayTheOtherSidesRaiseFirst) {
  BettingRig rig;
  // Computer bets 25 (r 4), caller raises 40 (pays 65), computer re-raises
  // 15 (r 2 with jacks: R 15; pays 55), caller calls (pays 15).
  std::string sent = PlayRound(rig, 10, 150, {4, 2}, "40\r\r");
  EXPECT_EQ(sent,
            "I will open with a bet of $ 25\r\nEnter your wager $ 40\r\n"
            "You saw my bet and raised $ 40\r\n"
            "I will see your bet and raise $ 15\r\nEnter your wager $ \r\n"
            "You called my bet.\r\n");
  const TableState& t = rig.game.table;
  // The second payment of 55 is the caller's raise of 40 plus the computer's own 15.
  EXPECT_EQ(t.ComputerRoundBet, 25 + 55);
  EXPECT_EQ(t.PlayerRoundBet, 65 + 15);
  EXPECT_EQ(t.Pot, 10 + 80 + 80);
  EXPECT_EQ(t.PlayerBank + t.ComputerBank + t.Pot, 11000 + 10);
  // The opening bet and the two raises count; the closing call does not.
  EXPECT_EQ(t.RaiseCount, 3);
}

TEST(BettingRoundTest, RefusedEntriesAndFolds) {
  BettingRig rig;
  // One draw is enough because a refused entry only repeats the question and does not give the
  // computer another turn. 99999 does not fit an int16_t: cut to 16 bits it would be -31073 and
  // get the other message, so this also checks that the number is still read as too large.
  EXPECT_EQ(PlayRound(rig, 10, 50, {0}, "501\r-2\r99999\r-1\r"),
            "I will check.\r\nEnter your wager $ 501\r\n"
            "Entry exceeds raise limit.  Enter your wager $ -2\r\n"
            "Invalid entry.  Enter your wager $ 99999\r\n"
            "Entry exceeds raise limit.  Enter your wager $ -1\r\n"
            "You folded.\r\n");
  EXPECT_TRUE(rig.game.table.PlayerFolded);
  EXPECT_EQ(rig.game.table.Pot, 10);

  // A lone minus folds as -1 does, but nothing is said about it.
  BettingRig lone_minus;
  EXPECT_EQ(PlayRound(lone_minus, 10, 50, {0}, "-\r"),
            "I will check.\r\nEnter your wager $ -\r\n");
  EXPECT_TRUE(lone_minus.game.table.PlayerFolded);

  // A wager equal to the limit is accepted. The computer is then 500 behind with a margin of 50,
  // so it folds and adds nothing to the pot.
  BettingRig accepted;
  PlayRound(accepted, 10, 50, {0, 0}, "500\r");
  EXPECT_EQ(accepted.game.table.Pot, 10 + 500);
  EXPECT_TRUE(accepted.game.table.ComputerFolded);
}

TEST(BettingRoundTest, ComputerFoldsWhenFarBehindAndBanksMayGoNegative) {
  BettingRig rig;
  rig.game.table.PlayerBank = 100;
  EXPECT_EQ(PlayRound(rig, 10, 50, {0, 0}, "300\r"),
            "I will check.\r\nEnter your wager $ 300\r\n"
            "You openned with a bet of $ 300\r\nI fold.\r\n");
  EXPECT_TRUE(rig.game.table.ComputerFolded);
  // The whole 300 is paid from a bank of 100; the wager is checked against the raise limit, not
  // the bank.
  EXPECT_EQ(rig.game.table.PlayerBank, -200);
}

TEST(BettingRoundTest, ComputerMustCallOrFoldAtItsThirdTurn) {
  BettingRig rig;
  // Trips bet at every turn before the limit (R mod 50 with r 8: 45).
  std::string sent = PlayRound(rig, 10, 405, {8, 8, 8}, "5\r5\r");
  EXPECT_EQ(sent,
            "I will open with a bet of $ 45\r\nEnter your wager $ 5\r\n"
            "You saw my bet and raised $ 5\r\n"
            "I will see your bet and raise $ 45\r\nEnter your wager $ 5\r\n"
            "You saw my bet and raised $ 5\r\nI call your bet.\r\n");
  EXPECT_EQ(rig.game.table.RaiseCount, 4);
}

}  // namespace
}  // namespace zantivo
