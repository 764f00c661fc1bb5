#include "poker/hand_cycle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "poker/deck.h"
#include "poker/game.h"
#include "tests/hands.h"
#include "tests/random_talk.h"
#include "tests/scripted_random.h"
#include "tests/scripted_talk.h"
#include "tests/stacked_deck.h"

namespace zantivo {
namespace {

// Interleaves two five-card hands in deal order, then the draw cards.
std::string Deal(const std::string& caller, const std::string& computer,
                 const std::string& draw = "") {
  std::istringstream a(caller), b(computer);
  std::string out, x, y;
  while (a >> x && b >> y) out += x + " " + y + " ";
  return out + draw;
}

struct HandRig {
  HandRig(const std::string& deal, std::deque<int> decisions,
          const std::string& keys) {
    random.values_ = StackedDeck(deal);
    random.values_.insert(random.values_.end(), decisions.begin(),
                          decisions.end());
    game.random = &random;
    game.table.PlayerBank = 995;
    game.table.ComputerBank = 9995;
    game.table.Pot = 10;
    talk.keys = keys;
    PlayHand(game);
  }
  const std::string& sent() { return talk.said; }
  ScriptedTalk talk;
  Game game{talk, talk};
  ScriptedRandom random;
};

const char kPlayerHand[] =
    "\r\nYour Hand:\r\n"
    "    1) 10 SPADES     \r\n"
    "    2) 10 HEARTS     \r\n"
    "    3) 2  CLUBS      \r\n"
    "    4) 5  DIAMONDS   \r\n"
    "    5) 7  SPADES     \r\n"
    "\r\n";

TEST(PlayHandTest, CallerFoldsInTheFirstRound) {
  HandRig rig(Deal("10S 10H 2C 5D 7S", "KS 9H 6C 4D 3H"), {0}, "-1\r");
  EXPECT_EQ(rig.sent(), std::string(kPlayerHand) +
                            "I will check.\r\nEnter your wager $ -1\r\n"
                            "You folded.\r\n\r\nI WIN!  $ 10\r\n\r\n");
  EXPECT_EQ(rig.game.table.ComputerBank, 10005);
  EXPECT_EQ(rig.game.table.Pot, 0);
  EXPECT_TRUE(rig.random.values_.empty());
}

TEST(PlayHandTest, ComputerFoldsInTheSecondRound) {
  // Both check the first round (kings check with R 50: draw 9); the
  // caller draws nothing, the computer keeps its pair of kings and draws
  // three; it checks again and folds when the caller bets 300.
  HandRig rig(Deal("10S 10H 2C 5D 7S", "KS KH 6C 4D 3H", "2D 8C 9D"),
              {9, 9, 0}, "\r0" "300\r");
  const std::string& sent = rig.sent();
  EXPECT_NE(sent.find("You checked too.\r\n"
                      "Your bank: $ 995   My bank: $ 9995   Pot: $ 10\r\n"
                      "How many cards do you want (0-3)? 0\r\n"
                      "\r\nI drew 3 cards.\r\n\r\n"),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("You openned with a bet of $ 300\r\nI fold.\r\n"
                      "\r\nYOU WIN!  $ 310\r\n\r\n"),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find("My Hand:"), std::string::npos);
  EXPECT_EQ(rig.game.table.PlayerBank, 995 - 300 + 310);
}

TEST(PlayHandTest, EqualScoresHoldThePotOver) {
  HandRig rig(Deal("10S 10H 2C 5D 7S", "10C 10D AS KH QC"), {0, 0, 0, 0},
              "\r0\r");
  const std::string& sent = rig.sent();
  EXPECT_NE(sent.find("\r\nMy Hand:\r\n"), std::string::npos);
  EXPECT_NE(sent.find("A Pair of 10s\r\n\r\nMy Hand:"), std::string::npos);
  EXPECT_TRUE(sent.ends_with(
      "A Pair of 10s\r\n\r\nWE ARE TIED.  Pot is held over.  $ 10\r\n\r\n"))
      << sent;
  EXPECT_EQ(rig.game.table.Pot, 10);
  EXPECT_EQ(rig.game.table.PlayerBank, 995);
  EXPECT_EQ(rig.game.table.ComputerBank, 9995);
}

TEST(PlayHandTest, ABluffBetsAndLosesAtTheShowdown) {
  // The computer holds king high with no draw: it keeps the king, draws
  // four and announces 1 (draw 1). After the draw it still holds nothing,
  // so it bluffs with 700 (draw 699): a strong hand, betting the raise
  // limit less R (draw 19: R 100, a raise of 400). The caller calls.
  HandRig rig(Deal("10S 10H 2C 5D 7S", "KS 9H 6C 4D 2H", "3S 8D JC 5C"),
              {0, 1, 699, 19, 0}, "\r0\r");
  const std::string& sent = rig.sent();
  EXPECT_NE(sent.find("\r\nI drew 1 cards.\r\n\r\n"), std::string::npos);
  EXPECT_NE(sent.find("I will open with a bet of $ 400\r\n"
                      "Enter your wager $ \r\nYou called my bet.\r\n"),
            std::string::npos)
      << sent;
  EXPECT_TRUE(sent.ends_with("\r\nMy Hand:\r\n"
                             "    1) K  SPADES     \r\n"
                             "    2) 3  SPADES     \r\n"
                             "    3) 8  DIAMONDS   \r\n"
                             "    4) J  CLUBS      \r\n"
                             "    5) 5  CLUBS      \r\n"
                             "\r\nKing High\r\n\r\nYOU WIN!  $ 810\r\n\r\n"))
      << sent;
  EXPECT_EQ(rig.game.table.PlayerBank, 995 - 400 + 810);
  EXPECT_EQ(rig.game.table.ComputerScore, 12);  // the true score
}

// The engine alone, with no dialogue: a caller answering at random.
TEST(PlayHandTest, PropertiesHoldOverAMillionRandomHands) {
  RandomTalk talk;
  Game game(talk, talk);
  TableState& t = game.table;
  // A million, or fewer where ZANTIVO_RANDOM_HANDS says (the cross-build's
  // run under emulation plays a tenth).
  const char* setting = std::getenv("ZANTIVO_RANDOM_HANDS");
  const long kHands = setting ? std::atol(setting) : 1000000;
  if (kHands != 1000000) {
    std::printf("playing %ld random hands, not a million\n", kHands);
  }
  RecordProperty("hands", std::to_string(kHands));
  for (long hand = 0; hand < kHands; ++hand) {
    t.ComputerBank -= t.Ante;
    t.PlayerBank -= t.Ante;
    t.Pot += 2 * t.Ante;
    const Amount sum = t.PlayerBank + t.ComputerBank + t.Pot;
    ASSERT_NO_THROW(PlayHand(game)) << hand;
    ASSERT_EQ(t.PlayerBank + t.ComputerBank + t.Pot, sum) << hand;
    ASSERT_LE(game.deck.NextCard, 19) << hand;

    // Every final card was dealt, none twice, and the computer's were its
    // own: its first five or those after the caller's replacements.
    std::set<std::pair<int, int>> seen;
    int caller_replaced = 0;
    auto position_of = [&](const Card& card) {
      for (int p = 1; p < game.deck.NextCard; ++p) {
        if (game.deck[p] == card) return p;
      }
      return 0;
    };
    for (const Card& card : game.PlayerHand.cards) {
      const int p = position_of(card);
      ASSERT_TRUE(p > 0 && (p % 2 == 1 || p >= 11)) << hand;
      caller_replaced += p >= 11;
      seen.insert({card.Suit, card.Rank});
    }
    for (const Card& card : game.ComputerHand.cards) {
      const int p = position_of(card);
      ASSERT_TRUE(p > 0 && ((p <= 10 && p % 2 == 0) ||
                            p >= 11 + caller_replaced))
          << hand;
      seen.insert({card.Suit, card.Rank});
    }
    ASSERT_EQ(seen.size(), 10u) << hand;
  }
}

}  // namespace
}  // namespace zantivo
