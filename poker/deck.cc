/*
 * Fills the deck at random, deals from it in order and renders cards as padded text. Shuffling
 * leaves NextCard where it was, so it has to stand at 1 before a new hand is dealt. DealHands then
 * takes ten cards through DealCard, and later exchanges carry on from the same index.
 */
#include "poker/deck.h"

#include "poker/game.h"

namespace zantivo {

void ShuffleDeck(Game& game) {
  Deck& deck = game.deck;
  game.random->Reseed(game.seed_clock.SeedTicks());
  // Rank 0 marks a free position, so the old cards must be wiped first. Over a full deck the
  // search below would find no free position and loop forever.
  deck.cards.fill(Card{});
  // Each card of the ordered pack goes to a uniformly drawn empty position.
  for (uint8_t suit = 1; suit <= 4; ++suit) {
    for (uint8_t rank = 1; rank <= 13; ++rank) {
      for (;;) {
        Card& position = deck[game.random->Uniform(52) + 1];
        if (position.Rank == 0) {
          position = Card{suit, rank};
          break;
        }
      }
    }
  }
}

void DealCard(Deck& deck, Card& slot) {
  slot = deck[deck.NextCard];
  ++deck.NextCard;
}

void DealHands(Game& game) {
  for (int position = 1; position <= 5; ++position) {
    DealCard(game.deck, game.PlayerHand[position]);
    DealCard(game.deck, game.ComputerHand[position]);
  }
}

std::string CardText(const Card& card) {
  static constexpr const char* kRanks[] = {"2 ", "3 ", "4 ", "5 ", "6 ",
                                           "7 ", "8 ", "9 ", "10", "J ",
                                           "Q ", "K ", "A "};
  static constexpr const char* kSuits[] = {"SPADES  ", "HEARTS  ", "CLUBS   ",
                                           "DIAMONDS"};
  std::string text;
  if (card.Rank >= 1 && card.Rank <= 13) text += kRanks[card.Rank - 1];
  text += " ";
  if (card.Suit >= 1 && card.Suit <= 4) text += kSuits[card.Suit - 1];
  text += "   ";
  return text;
}

std::string HandListingLine(const Hand& hand, int position) {
  return "    " + std::to_string(position) + ") " + CardText(hand[position]);
}

}  // namespace zantivo
