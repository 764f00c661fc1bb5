#include "poker/deck.h"

#include <string>

#include "door/console.h"
#include "poker/game.h"

namespace zantivo {

void ShuffleDeck(Game& game) {
  Deck& deck = game.deck;
  game.random->Reseed(game.console.platform().SeedTicks());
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

void ShowCard(Console& console, const Card& card) {
  static constexpr const char* kRanks[] = {"2 ", "3 ", "4 ", "5 ", "6 ",
                                           "7 ", "8 ", "9 ", "10", "J ",
                                           "Q ", "K ", "A "};
  static constexpr const char* kSuits[] = {"SPADES  ", "HEARTS  ", "CLUBS   ",
                                           "DIAMONDS"};
  if (card.Rank >= 1 && card.Rank <= 13) console.DoorWrite(kRanks[card.Rank - 1]);
  console.DoorWrite(" ");
  if (card.Suit >= 1 && card.Suit <= 4) console.DoorWrite(kSuits[card.Suit - 1]);
  console.DoorWrite("   ");
}

void ShowHand(Console& console, const Hand& hand, std::string_view title) {
  console.DoorWriteLn();
  console.DoorWriteLn(title.substr(0, 80));
  for (int position = 1; position <= 5; ++position) {
    console.DoorWrite("    " + std::to_string(position) + ") ");
    ShowCard(console, hand[position]);
    console.DoorWriteLn();
  }
  console.DoorWriteLn();
}

}  // namespace zantivo
