/*
 * Checks the hand evaluator on hands written as short text: ParseHand builds the cards,
 * EvaluateHand fills a HandAnalysis, and ScoreHand, DescribeHand and BluffScore read it. The score
 * and wording cases take a new analysis for each hand, while the draw and bluff cases reuse one,
 * so a flag left set by the previous hand would show. Ranks run one below the printed number: a 10
 * counts as 9, an ace as 13.
 */
#include "poker/hand_analysis.h"

#include <gtest/gtest.h>

#include "poker/random.h"
#include "tests/hands.h"
#include "tests/scripted_talk.h"

namespace zantivo {
namespace {

// The description as the showdown says it.
std::string Description(const Hand& hand) {
  ScriptedTalk talk;
  HandAnalysis analysis;
  talk.Say(DescribeHand(hand, analysis));
  return talk.said;
}

// A score is a category base plus ranks. Tens and fours give 200 + 13 * 9 + 3 = 320, and fives in
// place of the fours give 321, so the lower pair decides between equal upper pairs.
TEST(HandAnalysisTest, ScoresAndDescriptions) {
  static const struct {
    const char* hand;
    int score;
    const char* description;
  } kCases[] = {
      {"10S 10H 2C 3D 4S", 109, "A Pair of 10s"},
      {"10C 10D AS KH QC", 109, "A Pair of 10s"},  // kickers never count
      {"10S 10H 4C 4D 2S", 320, "Two Pair, 10s and 4s"},
      {"4S 10H 5C 10D 5S", 321, "Two Pair, 10s and 5s"},
      {"5C 4D 3H 2S AC", 13, "Ace High"},  // ace is never low
      {"AS KS QS JS 10S", 1013, "Straight, Flush, Ace High"},
      {"QS JS 10S 9S 8S", 1011, "Straight, Flush, Queen High"},
      {"KS KH KC AS AH", 869, "Full House, Kings and Aces"},
      {"AS KH AC KS AH", 881, "Full House, Aces and Kings"},
      {"3S KH 3C KS KC", 858, "Full House, Kings and 3s"},
      {"QS QH 2S QC QD", 911, "Four Queens"},
      {"JS JH JC JD 2S", 910, "Four Jacks"},
      {"7S 2D 7H 4S 7C", 406, "Trip 7s"},
      {"AS AH 2C 3D 4S", 113, "A Pair of Aces"},
      {"2S 6H 4C 3D 5S", 505, "Straight, 6 High"},
      {"AH 9H 7H 5H 3H", 613, "Flush, Ace High"},
      {"KS 9H 7C 5D 3S", 12, "King High"},
      {"7S 5H 4C 3D 2S", 6, "7 High"},
  };
  for (const auto& c : kCases) {
    HandAnalysis analysis;
    EXPECT_EQ(EvaluateAndScore(ParseHand(c.hand), analysis), c.score) << c.hand;
    // DescribeHand returns no line end; the one expected here is added by Say.
    EXPECT_EQ(Description(ParseHand(c.hand)), std::string(c.description) + "\r\n")
        << c.hand;
  }
}

// The trips and pair flags stay set for four of a kind, so ScoreHand has to test the larger group
// first: this hand scores 900 + 11, not 400 + 11.
TEST(HandAnalysisTest, FourOfAKindLeavesSecondRankZero) {
  HandAnalysis analysis;
  EvaluateHand(ParseHand("QS QH 2S QC QD"), analysis);
  EXPECT_EQ(analysis.KeyRank, 11);
  EXPECT_EQ(analysis.SecondRank, 0);
  EXPECT_TRUE(analysis.HasFourOfAKind && analysis.HasTrips && analysis.HasPair);
}

TEST(HandAnalysisTest, DrawAnalysis) {
  HandAnalysis analysis;
  // Four hearts and four in a row: both draws.
  EvaluateHand(ParseHand("2H 3H 4H 5H 9C"), analysis);
  EXPECT_TRUE(analysis.HasFlushDraw);
  EXPECT_EQ(analysis.FlushDrawSuit, 2);
  EXPECT_EQ(analysis.FlushDrawCount, 4);
  EXPECT_TRUE(analysis.HasStraightDraw);
  // The run is found from its top card (the 5 at position 4), whose own
  // mark stays clear.
  EXPECT_EQ(analysis.StraightDrawMarks,
            (std::array<bool, 6>{false, true, true, true, false, false}));

  EvaluateHand(ParseHand("5C 4D 3H 2S AC"), analysis);
  EXPECT_TRUE(analysis.HasStraightDraw);
  EXPECT_FALSE(analysis.HasFlushDraw);

  // Ace-king-queen-jack is a run; ace-deuce-three-four is not.
  EvaluateHand(ParseHand("AS KD QH JC 3S"), analysis);
  EXPECT_TRUE(analysis.HasStraightDraw);
  EvaluateHand(ParseHand("AS 2D 3H 4C 9S"), analysis);
  EXPECT_FALSE(analysis.HasStraightDraw);

  // A pair never has a draw, however many cards share a suit.
  EvaluateHand(ParseHand("2H 2S 5H 7H 9H"), analysis);
  EXPECT_FALSE(analysis.HasFlushDraw || analysis.HasStraightDraw);
  // The first suit with three cards wins.
  EvaluateHand(ParseHand("2D 5D 9D KS 7S"), analysis);
  EXPECT_EQ(analysis.FlushDrawSuit, 4);
  // Three cards of one suit are enough for a flush draw.
  EXPECT_EQ(analysis.FlushDrawCount, 3);
}

TEST(HandAnalysisTest, BluffScoreOnlyReplacesAHandOfNothing) {
  SplitMixRandom random;
  HandAnalysis analysis;
  // Two hands with draws, a pair and a straight. The draw hands score below 100, the second one
  // 13, so the draw flags and not the score must protect them.
  for (const char* hand : {"2H 3H 4H 5H 9C", "5C 4D 3H 2S AC", "2S 2H 7C 9D KS",
                           "2S 6H 4C 3D 5S"}) {
    HandScore score = EvaluateAndScore(ParseHand(hand), analysis);
    HandScore before = score;
    BluffScore(analysis, random, score);
    EXPECT_EQ(score, before) << hand;
  }
  // The 20000 draws give each of the 749 values about 27 hits, so both ends turn up. The generator
  // starts from a fixed state and is not reseeded here, so the result repeats.
  int lowest = 1000, highest = 0;
  for (int i = 0; i < 20000; ++i) {
    HandScore score = EvaluateAndScore(ParseHand("KS 9H 7C 4D 2S"), analysis);
    BluffScore(analysis, random, score);
    lowest = std::min<int>(lowest, score);
    highest = std::max<int>(highest, score);
  }
  EXPECT_EQ(lowest, 1);
  EXPECT_EQ(highest, 749);
}

}  // namespace
}  // namespace zantivo
