#ifndef ZANTIVO_POKER_HAND_ANALYSIS_H_
#define ZANTIVO_POKER_HAND_ANALYSIS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "poker/cards.h"
#include "poker/table_state.h"

namespace zantivo {

class Random;

// The result of the latest evaluation of a hand. The draw fields
// (FlushDrawSuit, FlushDrawCount, SuitCounts, StraightDrawMarks) are written
// only for a hand with nothing and otherwise keep an earlier hand's values;
// read them only when the matching flag is set.
struct HandAnalysis {
  uint8_t KeyRank = 0;
  // For a hand without a pair, the working value of the straight tests.
  uint8_t SecondRank = 0;
  uint8_t FlushDrawSuit = 0;
  bool HasPair = false;
  bool HasTwoPair = false;
  bool HasTrips = false;
  bool HasFullHouse = false;
  bool HasFourOfAKind = false;
  bool HasStraight = false;
  bool HasFlush = false;
  bool HasFlushDraw = false;
  bool HasStraightDraw = false;
  std::array<bool, 6> StraightDrawMarks{};  // positions 1..5; [0] unused
  int16_t FlushDrawCount = 0;
  std::array<int16_t, 5> SuitCounts{};      // suits 1..4; [0] unused
  bool operator==(const HandAnalysis&) const = default;
};

// Classifies the hand into `analysis`.
void EvaluateHand(const Hand& hand, HandAnalysis& analysis);

// The same classification found by the pair scan over every two positions
// that defines it: the reference that EvaluateHand is tested against. It
// leaves every field as EvaluateHand does.
void EvaluateHandByScan(const Hand& hand, HandAnalysis& analysis);

// The hand's strength from the latest evaluation; the higher wins. Within a
// category only KeyRank counts, except that SecondRank breaks ties of a
// full house and of two pair.
inline HandScore ScoreHand(const HandAnalysis& a) {
  const int key = a.KeyRank;
  const int second = a.SecondRank;
  int score = key;
  if (a.HasStraight && a.HasFlush) score = 1000 + key;
  else if (a.HasFourOfAKind) score = 900 + key;
  else if (a.HasFullHouse) score = 700 + 13 * key + second;
  else if (a.HasFlush) score = 600 + key;
  else if (a.HasStraight) score = 500 + key;
  else if (a.HasTrips) score = 400 + key;
  else if (a.HasTwoPair) score = 200 + 13 * key + second;
  else if (a.HasPair) score = 100 + key;
  return static_cast<HandScore>(score);
}

inline HandScore EvaluateAndScore(const Hand& hand, HandAnalysis& analysis) {
  EvaluateHand(hand, analysis);
  return ScoreHand(analysis);
}

// Evaluates the hand and returns its description as one line, without
// the line end: "Full House, Kings and Aces", "Straight, 6 High".
std::string DescribeHand(const Hand& hand, HandAnalysis& analysis);

// The rank's long name ("10", "Jack", ...); empty for a rank out of range.
std::string_view RankName(uint8_t rank);

// Replaces the score of a hand with nothing (no pair, straight, flush or
// draw in the latest evaluation) with a random value from 1 to 749.
void BluffScore(const HandAnalysis& analysis, Random& random,
                HandScore& score);

}  // namespace zantivo

#endif  // ZANTIVO_POKER_HAND_ANALYSIS_H_
