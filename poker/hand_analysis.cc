#include "poker/hand_analysis.h"

#include <bit>

#include "poker/random.h"

namespace zantivo {

namespace {

// The pair scan over every two positions i < j, in order. Its rules leave
// KeyRank and SecondRank as the scoring needs them whatever the order of
// the cards; which of HasTrips or HasTwoPair accompanies a full house
// depends on the order.
void ScanPairs(const Hand& hand, HandAnalysis& a) {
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
}

// How many steps down from `rank` find a card one rank lower each time, at
// most `steps`. Every step of the straight tests scans the hand for "the
// first card one rank lower"; in a hand without a pair that card is unique,
// so a bit per rank answers it.
int RunBelow(uint16_t ranks, int rank, int steps) {
  // Bit 0 is never set (ranks start at 1), so a gap always exists below.
  const uint32_t gaps = ~uint32_t{ranks} & ((1u << rank) - 1);
  const int run = rank - 1 - (31 - std::countl_zero(gaps | 1));
  return run < steps ? run : steps;
}

}  // namespace

namespace {

void Reset(const Hand& hand, HandAnalysis& a) {
  a.KeyRank = hand[1].Rank;
  a.SecondRank = 0;
  a.HasPair = a.HasTwoPair = a.HasTrips = false;
  a.HasFullHouse = a.HasFourOfAKind = false;
  a.HasFlush = a.HasStraight = true;
  a.HasFlushDraw = a.HasStraightDraw = false;
}

// Counts the suits; three or more of the first such suit are a flush draw.
void FindFlushDraw(const Hand& hand, HandAnalysis& a) {
  a.SuitCounts = {};
  for (int p = 1; p <= 5; ++p) ++a.SuitCounts[hand[p].Suit];
  for (uint8_t suit = 1; suit <= 4; ++suit) {
    if (a.SuitCounts[suit] >= 3) {
      a.HasFlushDraw = true;
      a.FlushDrawSuit = suit;
      a.FlushDrawCount = a.SuitCounts[suit];
      break;
    }
  }
}

int HighestRank(uint16_t ranks) {
  return 31 - std::countl_zero(uint32_t{ranks});
}

// Straight, flush and draws of a hand without a pair.
// REQUIRES: `ranks` has one bit per card (no rank repeats).
void EvaluateUnpaired(const Hand& hand, uint16_t ranks, HandAnalysis& a) {
  // The pair scan leaves the highest rank when nothing matches.
  a.KeyRank = static_cast<uint8_t>(HighestRank(ranks));

  const int straight_steps = RunBelow(ranks, a.KeyRank, 4);
  a.SecondRank = static_cast<uint8_t>(a.KeyRank - straight_steps);
  a.HasStraight = straight_steps == 4;
  const uint8_t suit1 = hand[1].Suit;
  a.HasFlush = hand[2].Suit == suit1 && hand[3].Suit == suit1 &&
               hand[4].Suit == suit1 && hand[5].Suit == suit1;
  if (a.HasStraight || a.HasFlush) return;

  // A hand with nothing: look for draws.
  FindFlushDraw(hand, a);
  // Four in a row from some card down: bit t of `tops` says t, t-1, t-2 and
  // t-3 are all held. The search takes the first position whose card tops
  // such a run; the working values are those of the last start tried.
  const uint32_t tops = ranks & (ranks << 1) & (ranks << 2) & (ranks << 3);
  int start = 5;
  if (tops != 0) {
    for (int p = 1; p <= 5; ++p) {
      if ((tops >> hand[p].Rank) & 1) {
        start = p;
        break;
      }
    }
    a.HasStraightDraw = true;
  }
  const int top = hand[start].Rank;
  const int steps = RunBelow(ranks, top, 3);
  a.SecondRank = static_cast<uint8_t>(top - steps);
  for (int p = 1; p <= 5; ++p) {
    // top - steps <= rank < top, without a branch to mispredict.
    a.StraightDrawMarks[p] =
        static_cast<unsigned>(top - 1 - hand[p].Rank) < static_cast<unsigned>(steps);
  }
}

}  // namespace

void EvaluateHandByScan(const Hand& hand, HandAnalysis& a) {
  Reset(hand, a);
  ScanPairs(hand, a);
  if (a.HasPair) {
    a.HasStraight = a.HasFlush = false;
    return;
  }
  // Each step scans positions 1 to 5 for the first card one rank lower.
  auto first_below = [&hand](int rank) {
    for (int p = 1; p <= 5; ++p) {
      if (hand[p].Rank == rank - 1) return p;
    }
    return 0;
  };
  a.SecondRank = a.KeyRank;
  for (int step = 0; step < 4; ++step) {
    const int p = first_below(a.SecondRank);
    if (p == 0) {
      a.HasStraight = false;
      break;
    }
    a.SecondRank = hand[p].Rank;
  }
  for (int p = 2; p <= 5; ++p) {
    if (hand[p].Suit != hand[1].Suit) a.HasFlush = false;
  }
  if (a.HasStraight || a.HasFlush) return;

  FindFlushDraw(hand, a);
  for (int k = 1; k <= 5 && !a.HasStraightDraw; ++k) {
    a.SecondRank = hand[k].Rank;
    a.StraightDrawMarks = {};
    int step = 0;
    for (; step < 3; ++step) {
      const int p = first_below(a.SecondRank);
      if (p == 0) break;
      a.SecondRank = hand[p].Rank;
      a.StraightDrawMarks[p] = true;
    }
    if (step == 3) a.HasStraightDraw = true;
  }
}

void EvaluateHand(const Hand& hand, HandAnalysis& a) {
  Reset(hand, a);
  // A bit per rank held, and four bits of count per rank, from tables
  // (cheaper than shifting by a variable here).
  static constexpr auto kBit = [] {
    std::array<uint16_t, 16> bits{};
    for (int r = 0; r < 16; ++r) bits[r] = uint16_t(1u << r);
    return bits;
  }();
  static constexpr auto kCount = [] {
    std::array<uint64_t, 16> counts{};
    for (int r = 0; r < 16; ++r) counts[r] = uint64_t{1} << (4 * r);
    return counts;
  }();
  const unsigned r1 = hand[1].Rank & 15, r2 = hand[2].Rank & 15,
                 r3 = hand[3].Rank & 15, r4 = hand[4].Rank & 15,
                 r5 = hand[5].Rank & 15;
  const uint16_t ranks = kBit[r1] | kBit[r2] | kBit[r3] | kBit[r4] | kBit[r5];
  const uint64_t counts =
      kCount[r1] + kCount[r2] + kCount[r3] + kCount[r4] + kCount[r5];
  constexpr uint64_t kLow = 0x1111111111111111ull;  // bit 0 of each count
  if ((counts & (kLow << 1 | kLow << 2)) == 0) {    // no count of 2 or more
    return EvaluateUnpaired(hand, ranks, a);
  }

  // What the pair scan leaves for each paired category. Only a full house
  // depends on the order of the cards (HasTrips or HasTwoPair), so it takes
  // the scan itself.
  a.HasStraight = a.HasFlush = false;
  a.HasPair = true;
  const uint64_t four = counts & (kLow << 2);                 // 100
  const uint64_t three = counts & (counts >> 1) & kLow;       // 011
  const uint64_t two = (counts >> 1) & ~counts & kLow;   // 010
  auto highest = [](uint64_t bits) {
    return static_cast<uint8_t>((63 - std::countl_zero(bits)) / 4);
  };
  if (four != 0) {
    a.HasTrips = a.HasFourOfAKind = true;
    a.KeyRank = highest(four);
  } else if (three != 0 && two != 0) {
    a.HasPair = false;
    ScanPairs(hand, a);
  } else if (three != 0) {
    a.HasTrips = true;
    a.KeyRank = highest(three);
  } else if (two & (two - 1)) {
    a.HasTwoPair = true;
    a.KeyRank = highest(two);
    a.SecondRank = static_cast<uint8_t>(std::countr_zero(two) / 4);
  } else {
    a.KeyRank = highest(two);
  }
}

std::string_view RankName(uint8_t rank) {
  static constexpr std::string_view kNames[] = {
      "2", "3", "4", "5", "6", "7", "8", "9", "10",
      "Jack", "Queen", "King", "Ace"};
  return rank >= 1 && rank <= 13 ? kNames[rank - 1] : std::string_view{};
}

std::string DescribeHand(const Hand& hand, HandAnalysis& a) {
  EvaluateHand(hand, a);
  auto ranked = [&](std::string_view head, bool two_ranks) {
    std::string text(head);
    text += RankName(a.KeyRank);
    if (two_ranks) {
      text += "s and ";
      text += RankName(a.SecondRank);
    }
    return text + "s";
  };
  if (a.HasFourOfAKind) return ranked("Four ", false);
  if (a.HasFullHouse) return ranked("Full House, ", true);
  if (a.HasTrips) return ranked("Trip ", false);
  if (a.HasTwoPair) return ranked("Two Pair, ", true);
  if (a.HasPair) return ranked("A Pair of ", false);
  std::string text;
  if (a.HasStraight) text += "Straight, ";
  if (a.HasFlush) text += "Flush, ";
  text += RankName(a.KeyRank);
  return text + " High";
}

void BluffScore(const HandAnalysis& a, Random& random, HandScore& score) {
  if (!a.HasPair && !a.HasFlushDraw && !a.HasFlush && !a.HasStraightDraw &&
      !a.HasStraight) {
    score = static_cast<HandScore>(1 + random.Uniform(749));
  }
}

}  // namespace zantivo
