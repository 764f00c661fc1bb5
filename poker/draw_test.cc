/*
 * Tests both sides' exchanges against a deck with known replacement cards. DrawRig sets up the
 * hands, plants four cards from position 11 and scripts the keys and random numbers. The tests
 * then compare the resulting hand with the expected one, and the spoken text where it matters, so
 * both the cards chosen and the order they are dealt in are pinned down.
 */
#include "poker/draw.h"

#include <gtest/gtest.h>

#include "poker/deck.h"
#include "poker/game.h"
#include "tests/hands.h"
#include "tests/scripted_random.h"
#include "tests/scripted_talk.h"

namespace zantivo {
namespace {

// The deck's positions 11 onwards hold the replacement cards in order.
const Card kR1{3, 1}, kR2{3, 2}, kR3{3, 3}, kR4{3, 4};

struct DrawRig {
  explicit DrawRig(const char* player, const char* computer = "2S 3S 4S 5S 7S") {
    game.PlayerHand = ParseHand(player);
    game.ComputerHand = ParseHand(computer);
    game.deck[11] = kR1;
    game.deck[12] = kR2;
    game.deck[13] = kR3;
    game.deck[14] = kR4;
    // Position 11 is where the deck stands once both hands have their five cards.
    game.deck.NextCard = 11;
    game.random = &random;
  }
  std::string Player(const std::string& keys) {
    talk.keys = keys;
    PlayerDraw(game);
    return talk.said;
  }
  // Declared before game, which binds references to it while being constructed.
  ScriptedTalk talk;
  Game game{talk, talk};
  ScriptedRandom random;
};

TEST(PlayerDrawTest, CountPrompt) {
  DrawRig no_ace("KS QH 9C 7D 2S");
  // Without an ace the limit is 3, so 4 is refused just like the blank, the letter and 9. Only the
  // final 0 ends the loop, and it takes no card from the deck.
  EXPECT_EQ(no_ace.Player("4 x90"),
            "How many cards do you want (0-3)? 4\r\nInvalid Entry.  "
            "How many cards do you want (0-3)?  \r\nInvalid Entry.  "
            "How many cards do you want (0-3)? X\r\nInvalid Entry.  "
            "How many cards do you want (0-3)? 9\r\nInvalid Entry.  "
            "How many cards do you want (0-3)? 0\r\n");
  EXPECT_EQ(no_ace.game.PlayerHand, ParseHand("KS QH 9C 7D 2S"));
  EXPECT_EQ(no_ace.game.deck.NextCard, 11);
}

TEST(PlayerDrawTest, FourWithAnAceKeepsTheFirstAce) {
  DrawRig rig("KS AH 9C AD 2S");
  EXPECT_EQ(rig.Player("4"), "How many cards do you want (0-4)? 4\r\n");
  Hand expected = ParseHand("KS AH 9C AD 2S");
  expected[1] = kR1;
  expected[3] = kR2;
  // The ace of diamonds goes too, as only the first ace is kept.
  expected[4] = kR3;
  expected[5] = kR4;
  EXPECT_EQ(rig.game.PlayerHand, expected);
}

TEST(PlayerDrawTest, PositionsZeroRepeatsAndInvalidKeys) {
  DrawRig rig("KS QH 9C 7D 2S");
  // The first 3 is the count. Then 0 by-passes one choice, 3 replaces a card, the second 3 is
  // refused, x is invalid and 5 uses the last choice, so two cards are exchanged.
  EXPECT_EQ(rig.Player("3" "0" "3" "3" "x" "5"),
            "How many cards do you want (0-3)? 3\r\n"
            "Replace card number (1-5)? 0\r\nReplacement by-passed.\r\n"
            "Replace card number (1-5)? 3\r\n"
            "Replace card number (1-5)? 3\r\n"
            "That card has already been replaced, choose another.\r\n"
            "Replace card number (1-5)? X\r\nInvalid Entry.  "
            "Replace card number (1-5)? 5\r\n");
  Hand expected = ParseHand("KS QH 9C 7D 2S");
  expected[3] = kR1;
  expected[5] = kR2;
  EXPECT_EQ(rig.game.PlayerHand, expected);
}

TEST(ComputerDrawTest, RulesInOrder) {
  // The straight draw row shows the marks at work: in 9C 3S 5D 4H 6S the run tops out at the 6,
  // the marks cover 3, 4 and 5, and so positions 1 and 5 are exchanged. In the row with both draws
  // the flush wins, which costs one card instead of two.
  static const struct {
    const char* label;
    const char* hand;
    std::deque<int> random;  // the bluff draw's announced count
    const char* after;       // R1..R4 are the replacements in order
    int announced;
  } kCases[] = {
      {"stands pat on a straight", "9S 8H 7C 6D 5S", {}, "9S 8H 7C 6D 5S", 0},
      {"stands pat on a flush", "AH 9H 7H 5H 3H", {}, "AH 9H 7H 5H 3H", 0},
      {"full house", "KS KH KC 3S 3H", {}, "KS KH KC 3S 3H", 0},
      {"two pair: the odd card", "10S 4H 10C 4D KS", {}, "10S 4H 10C 4D R1",
       1},
      {"four of a kind: the fifth", "QS 2H QC QD QH", {}, "QS R1 QC QD QH", 1},
      {"trips: two", "7S 2D 7H 4S 7C", {}, "7S R1 7H R2 7C", 2},
      {"pair: three, suits ignored", "2H 2S 5H 7H 9H", {}, "2H 2S R1 R2 R3", 3},
      {"flush draw of four: one", "2H 9H KH 5H 7C", {}, "2H 9H KH 5H R1", 1},
      {"flush draw of three: two", "2H 9S KH 5H 7C", {}, "2H R1 KH 5H R2", 2},
      {"flush before straight", "2H 3H 4H 5H 9C", {}, "2H 3H 4H 5H R1", 1},
      {"straight draw: top and odd card", "9C 3S 5D 4H 6S", {},
       "R1 3S 5D 4H R2", 2},
      {"bluff draw keeps the top card", "KS 9H 7C 4D 2S", {1},
       "KS R1 R2 R3 R4", 1},
  };
  for (const auto& c : kCases) {
    DrawRig rig("2C 3C 4C 5C 7D", c.hand);
    rig.random.values_ = c.random;
    HandAnalysis before;
    // Scored into a separate analysis, because ComputerDraw takes the score as given and fills
    // game.analysis itself.
    HandScore score = EvaluateAndScore(ParseHand(c.hand), before);
    ComputerDraw(rig.game, rig.game.ComputerHand, score, "I");
    std::string after;
    for (int p = 1; p <= 5; ++p) {
      const Card& card = rig.game.ComputerHand[p];
      std::string text;
      for (int r = 0; r < 4; ++r) {
        // The planted cards are ordinary low clubs, so a match counts as a replacement only once
        // NextCard has passed its position. R1, for instance, needs NextCard to be at least 12.
        if (card == Card{3, static_cast<uint8_t>(r + 1)} &&
            rig.game.deck.NextCard > 11 + r) {
          text = "R" + std::to_string(r + 1);
        }
      }
      if (text.empty()) {
        static const char* kRanks[] = {"2", "3", "4", "5", "6", "7", "8",
                                       "9", "10", "J", "Q", "K", "A"};
        // Turns a card that was kept back into the notation of the table, such as 10S for rank 9
        // and suit 1.
        text = std::string(kRanks[card.Rank - 1]) + "SHCD"[card.Suit - 1];
      }
      after += (p > 1 ? " " : "") + text;
    }
    EXPECT_EQ(after, c.after) << c.label;
    EXPECT_EQ(rig.talk.said,
              "\r\nI drew " + std::to_string(c.announced) + " cards.\r\n\r\n")
        << c.label;
    if (!c.random.empty()) {
      // The bluff draw asks for a random number exactly once, with a bound of 3.
      EXPECT_EQ(rig.random.asked_, std::deque<int>{3}) << c.label;
    }
  }
}

}  // namespace
}  // namespace zantivo
