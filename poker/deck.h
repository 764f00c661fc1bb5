#ifndef ZANTIVO_POKER_DECK_H_
#define ZANTIVO_POKER_DECK_H_

#include <string_view>

#include "poker/cards.h"

namespace zantivo {

class Console;
class Random;
struct Game;

// Fills the deck with the 52 cards in random order, reseeding from the
// clock first. Leaves NextCard alone.
void ShuffleDeck(Game& game);

// Copies the card at NextCard into `slot` and moves NextCard on. A hand
// deals at most 18 cards, so there is no bounds check.
void DealCard(Deck& deck, Card& slot);

// Five cards to each hand, alternating, the caller first.
void DealHands(Game& game);

// The card as "A  SPADES     ": rank, blank, suit, three blanks.
void ShowCard(Console& console, const Card& card);

// A blank line, the title (cut to 80), the five numbered cards, a blank line.
void ShowHand(Console& console, const Hand& hand, std::string_view title);

}  // namespace zantivo

#endif  // ZANTIVO_POKER_DECK_H_
