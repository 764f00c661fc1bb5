/*
 * Checks the shuffle, the alternating deal and the printed listing of a hand. One ScriptedTalk
 * serves each game as both its talk and its seed clock, so games built on it can start from the
 * same clock reading and the output can be compared character by character.
 */
#include "poker/deck.h"

#include <gtest/gtest.h>

#include <set>

#include "poker/game.h"
#include "poker/hand_cycle.h"
#include "tests/hands.h"
#include "tests/scripted_talk.h"

namespace zantivo {
namespace {

TEST(DeckTest, ShuffleHoldsEveryCardOnceAndLeavesNextCard) {
  ScriptedTalk talk;
  Game game(talk, talk);
  // Any value but the default 1 would do; it shows that the shuffle does not reset the index.
  game.deck.NextCard = 7;
  ShuffleDeck(game);
  std::set<std::pair<int, int>> seen;
  for (const Card& card : game.deck.cards) {
    ASSERT_GE(card.Rank, 1);
    seen.insert({card.Suit, card.Rank});
  }
  // With 52 positions, 52 distinct pairs leave no room for a duplicate.
  EXPECT_EQ(seen.size(), 52u);
  EXPECT_EQ(game.deck.NextCard, 7);
}

TEST(DeckTest, ShufflesWithinOneClockTickStillDiffer) {
  ScriptedTalk talk;
  Game game(talk, talk);
  ShuffleDeck(game);
  Deck first = game.deck;
  ShuffleDeck(game);  // same virtual clock reading
  EXPECT_NE(first.cards, game.deck.cards);

  // A fresh game at the same moment deals the same first deck.
  Game again(talk, talk);
  // The new game has its own generator with no earlier draws behind it, so the same seed gives the
  // same deck.
  ShuffleDeck(again);
  EXPECT_EQ(again.deck.cards, first.cards);
}

TEST(DeckTest, DealHandsAlternatesFromTheCaller) {
  ScriptedTalk talk;
  Game game(talk, talk);
  ShuffleDeck(game);
  game.deck.NextCard = 1;
  DealHands(game);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(game.PlayerHand[i], game.deck[2 * i - 1]);
    EXPECT_EQ(game.ComputerHand[i], game.deck[2 * i]);
  }
  EXPECT_EQ(game.deck.NextCard, 11);
}

TEST(DeckTest, ShowHandListsFiveLinesOf21) {
  ScriptedTalk talk;
  ShowHand(talk, ParseHand("AS 10H 3C QD 7S"), "Your Hand:");
  EXPECT_EQ(talk.said,
            "\r\nYour Hand:\r\n"
            "    1) A  SPADES     \r\n"
            "    2) 10 HEARTS     \r\n"
            "    3) 3  CLUBS      \r\n"
            "    4) Q  DIAMONDS   \r\n"
            "    5) 7  SPADES     \r\n"
            "\r\n");

  ScriptedTalk cut;
  // A title of 90 characters is cut to 80. The check skips the leading line break and takes 80
  // characters plus the closing one.
  ShowHand(cut, ParseHand("AS 10H 3C QD 7S"), std::string(90, 't'));
  EXPECT_EQ(cut.said.substr(2, 82), std::string(80, 't') + "\r\n");

  // out of range: only the blanks
  EXPECT_EQ(CardText(Card{9, 0}), "    ");
}

}  // namespace
}  // namespace zantivo
