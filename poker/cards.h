#ifndef ZANTIVO_POKER_CARDS_H_
#define ZANTIVO_POKER_CARDS_H_

#include <array>
#include <cstdint>

namespace zantivo {

// Suit 1 spades, 2 hearts, 3 clubs, 4 diamonds; Rank 1 deuce .. 9 ten,
// 10 jack, 11 queen, 12 king, 13 ace (always high). Rank 0 is the empty
// card, seen only inside the shuffle.
struct Card {
  uint8_t Suit = 0;
  uint8_t Rank = 0;
  bool operator==(const Card&) const = default;
};

inline constexpr uint8_t kAce = 13;

// Five cards at positions 1..5, never sorted: an exchanged card takes the
// position of the card it replaces.
struct Hand {
  std::array<Card, 5> cards;
  Card& operator[](int position) { return cards[position - 1]; }
  const Card& operator[](int position) const { return cards[position - 1]; }
  bool operator==(const Hand&) const = default;
};

// 52 cards at positions 1..52 and the position of the next one to deal.
struct Deck {
  std::array<Card, 52> cards;
  int16_t NextCard = 1;
  Card& operator[](int position) { return cards[position - 1]; }
  const Card& operator[](int position) const { return cards[position - 1]; }
};

}  // namespace zantivo

#endif  // ZANTIVO_POKER_CARDS_H_
