#ifndef ZANTIVO_POKER_DECK_H_
#define ZANTIVO_POKER_DECK_H_

#include <string>

#include "poker/cards.h"

namespace zantivo {

struct Game;

// Fills the deck with the 52 cards in random order, reseeding from the
// clock first. Leaves NextCard alone.
void ShuffleDeck(Game& game);

// Copies the card at NextCard into `slot` and moves NextCard on. A hand
// deals at most 18 cards, so there is no bounds check.
void DealCard(Deck& deck, Card& slot);

// Five cards to each hand, alternating, the caller first.
void DealHands(Game& game);

// The card as "A  SPADES     ": rank, blank, suit, three blanks. A rank or
// suit out of range leaves its text out, not the blanks.
std::string CardText(const Card& card);

// The card at `position` as the listing of a hand shows it, 21 characters:
// "    1) A  SPADES     ".
std::string HandListingLine(const Hand& hand, int position);

}  // namespace zantivo

#endif  // ZANTIVO_POKER_DECK_H_
