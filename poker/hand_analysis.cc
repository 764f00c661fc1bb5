#include "poker/hand_analysis.h"

#include "door/console.h"
#include "poker/random.h"

namespace zantivo {

void EvaluateHand(const Hand& hand, HandAnalysis& a) {
  a.KeyRank = hand[1].Rank;
  a.SecondRank = 0;
  a.HasPair = a.HasTwoPair = a.HasTrips = false;
  a.HasFullHouse = a.HasFourOfAKind = false;
  a.HasFlush = a.HasStraight = true;
  a.HasFlushDraw = a.HasStraightDraw = false;

  // The pair scan over every two positions i < j, in order. Its rules leave
  // KeyRank and SecondRank as the scoring needs them whatever the order of
  // the cards; which of HasTrips or HasTwoPair accompanies a full house
  // depends on the order.
  for (int i = 1; i <= 4; ++i) {
    for (int j = i + 1; j <= 5; ++j) {
      const uint8_t r = hand[j].Rank;
      if (hand[i].Rank != r) {
        if (!a.HasPair && r > a.KeyRank) a.KeyRank = r;
      } else if (a.HasTrips) {
        if (r == a.KeyRank && (i == 1 || (i == 2 && hand[1].Rank != r))) {
          a.HasFourOfAKind = true;
        } else if (r != a.KeyRank) {
          a.HasFullHouse = true;
          a.HasFourOfAKind = false;
          a.SecondRank = r;
        }
      } else if (a.HasTwoPair) {
        a.HasFullHouse = true;
        if (r != a.KeyRank) {
          a.SecondRank = a.KeyRank;
          a.KeyRank = r;
        }
      } else if (a.HasPair) {
        if (r == a.KeyRank) {
          a.HasTrips = true;
        } else {
          a.HasTwoPair = true;
          if (r > a.KeyRank) {
            a.SecondRank = a.KeyRank;
            a.KeyRank = r;
          } else {
            a.SecondRank = r;
          }
        }
      } else {
        a.HasPair = true;
        a.KeyRank = r;
      }
    }
  }

  if (a.HasPair) {
    a.HasStraight = a.HasFlush = false;
    return;
  }

  // "The first position holding rank r", which every step of the straight
  // tests scans for, looked up instead of scanned. Position 0: none.
  std::array<uint8_t, 14> position_of{};
  for (int p = 5; p >= 1; --p) position_of[hand[p].Rank] = static_cast<uint8_t>(p);

  a.SecondRank = a.KeyRank;
  for (int step = 0; step < 4; ++step) {
    if (position_of[a.SecondRank - 1] == 0) {
      a.HasStraight = false;
      break;
    }
    --a.SecondRank;
  }
  for (int p = 2; p <= 5; ++p) {
    if (hand[p].Suit != hand[1].Suit) a.HasFlush = false;
  }
  if (a.HasStraight || a.HasFlush) return;

  // A hand with nothing: look for draws.
  a.SuitCounts = {};
  for (const Card& card : hand.cards) ++a.SuitCounts[card.Suit];
  for (uint8_t suit = 1; suit <= 4; ++suit) {
    if (a.SuitCounts[suit] >= 3) {
      a.HasFlushDraw = true;
      a.FlushDrawSuit = suit;
      a.FlushDrawCount = a.SuitCounts[suit];
      break;
    }
  }
  for (int k = 1; k <= 5 && !a.HasStraightDraw; ++k) {
    a.SecondRank = hand[k].Rank;
    a.StraightDrawMarks = {};
    int step = 0;
    for (; step < 3; ++step) {
      const uint8_t below = position_of[a.SecondRank - 1];
      if (below == 0) break;
      --a.SecondRank;
      a.StraightDrawMarks[below] = true;
    }
    if (step == 3) a.HasStraightDraw = true;
  }
}

HandScore ScoreHand(const HandAnalysis& a) {
  const int key = a.KeyRank;
  const int second = a.SecondRank;
  if (a.HasStraight && a.HasFlush) return static_cast<HandScore>(1000 + key);
  if (a.HasFourOfAKind) return static_cast<HandScore>(900 + key);
  if (a.HasFullHouse) return static_cast<HandScore>(700 + 13 * key + second);
  if (a.HasFlush) return static_cast<HandScore>(600 + key);
  if (a.HasStraight) return static_cast<HandScore>(500 + key);
  if (a.HasTrips) return static_cast<HandScore>(400 + key);
  if (a.HasTwoPair) return static_cast<HandScore>(200 + 13 * key + second);
  if (a.HasPair) return static_cast<HandScore>(100 + key);
  return static_cast<HandScore>(key);
}

void WriteRankName(Console& console, uint8_t rank) {
  static constexpr const char* kNames[] = {
      "2", "3", "4", "5", "6", "7", "8", "9", "10",
      "Jack", "Queen", "King", "Ace"};
  if (rank >= 1 && rank <= 13) console.DoorWrite(kNames[rank - 1]);
}

void DescribeHand(Console& console, const Hand& hand, HandAnalysis& a) {
  EvaluateHand(hand, a);
  auto ranked = [&](const char* head, bool two_ranks) {
    console.DoorWrite(head);
    WriteRankName(console, a.KeyRank);
    if (two_ranks) {
      console.DoorWrite("s and ");
      WriteRankName(console, a.SecondRank);
    }
    console.DoorWriteLn("s");
  };
  if (a.HasFourOfAKind) {
    ranked("Four ", false);
  } else if (a.HasFullHouse) {
    ranked("Full House, ", true);
  } else if (a.HasTrips) {
    ranked("Trip ", false);
  } else if (a.HasTwoPair) {
    ranked("Two Pair, ", true);
  } else if (a.HasPair) {
    ranked("A Pair of ", false);
  } else {
    if (a.HasStraight) console.DoorWrite("Straight, ");
    if (a.HasFlush) console.DoorWrite("Flush, ");
    WriteRankName(console, a.KeyRank);
    console.DoorWrite(" High");
    console.DoorWriteLn();
  }
}

void BluffScore(const HandAnalysis& a, Random& random, HandScore& score) {
  if (!a.HasPair && !a.HasFlushDraw && !a.HasFlush && !a.HasStraightDraw &&
      !a.HasStraight) {
    score = static_cast<HandScore>(1 + random.Uniform(749));
  }
}

}  // namespace zantivo
