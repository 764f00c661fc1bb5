// Every one of the 2,598,960 five-card hands.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "poker/hand_analysis.h"
#include "tests/hands.h"

namespace zantivo {
namespace {

enum Category {
  kHighCard, kOnePair, kTwoPair, kTrips, kStraight, kFlush, kFullHouse,
  kFourOfAKind, kStraightFlush
};

Category CategoryOf(HandScore score) {
  if (score >= 1000) return kStraightFlush;
  if (score >= 900) return kFourOfAKind;
  if (score >= 700) return kFullHouse;
  if (score >= 600) return kFlush;
  if (score >= 500) return kStraight;
  if (score >= 400) return kTrips;
  if (score >= 200) return kTwoPair;
  if (score >= 100) return kOnePair;
  return kHighCard;
}

// What must not depend on the order of the cards.
struct Verdict {
  HandScore score;
  uint8_t key_rank;
  uint8_t second_rank;  // only where it means something
  bool flush_draw, straight_draw;
  uint8_t flush_suit;
  int16_t flush_count;
  bool operator==(const Verdict&) const = default;
};

Verdict Judge(const Hand& hand) {
  HandAnalysis a, reference;
  EvaluateHandByScan(hand, reference);
  const HandScore score = EvaluateAndScore(hand, a);
  // The fast evaluation leaves every field as the defining scan does.
  EXPECT_EQ(a, reference);
  const bool second_means = a.HasPair || a.HasStraight;
  return {score,
          a.KeyRank,
          second_means ? a.SecondRank : uint8_t{0},
          a.HasFlushDraw,
          a.HasStraightDraw,
          a.HasFlushDraw ? a.FlushDrawSuit : uint8_t{0},
          a.HasFlushDraw ? a.FlushDrawCount : int16_t{0}};
}

std::string Description(const Hand& hand) {
  HandAnalysis a;
  return DescribeHand(hand, a);
}

TEST(CensusTest, EveryHandCategoryCountAndOrderIndependence) {
  // Every hand in three orders, each checked field by field against the
  // defining scan; every order for a sample.
  std::map<Category, int> counts;
  long hands = 0;
  auto by_rank_and_suit = [](Card x, Card y) {
    return x.Rank * 8 + x.Suit < y.Rank * 8 + y.Suit;
  };
  ForEachHand([&](Hand hand) {
    const Verdict verdict = Judge(hand);
    ++counts[CategoryOf(verdict.score)];
    // Two other orders for every hand, every order for a sample.
    const auto& c = hand.cards;
    ASSERT_EQ(Judge(Hand{{c[4], c[3], c[2], c[1], c[0]}}), verdict) << hands;
    ASSERT_EQ(Judge(Hand{{c[2], c[4], c[0], c[3], c[1]}}), verdict) << hands;
    if (hands++ % 4999 == 0) {
      const std::string description = Description(hand);
      std::sort(hand.cards.begin(), hand.cards.end(), by_rank_and_suit);
      do {
        ASSERT_EQ(Judge(hand), verdict);
        ASSERT_EQ(Description(hand), description);
      } while (std::next_permutation(hand.cards.begin(), hand.cards.end(),
                                     by_rank_and_suit));
    }
  });
  EXPECT_EQ(hands, 2598960);
  EXPECT_EQ(counts[kStraightFlush], 36);
  EXPECT_EQ(counts[kFourOfAKind], 624);
  EXPECT_EQ(counts[kFullHouse], 3744);
  EXPECT_EQ(counts[kFlush], 5112);
  EXPECT_EQ(counts[kStraight], 9180);
  EXPECT_EQ(counts[kTrips], 54912);
  EXPECT_EQ(counts[kTwoPair], 123552);
  EXPECT_EQ(counts[kOnePair], 1098240);
  EXPECT_EQ(counts[kHighCard], 1303560);
}

}  // namespace
}  // namespace zantivo
