#ifndef ZANTIVO_POKER_HAND_CYCLE_H_
#define ZANTIVO_POKER_HAND_CYCLE_H_

#include <string_view>

#include "poker/cards.h"

namespace zantivo {

class TableTalk;
struct Game;

// A blank line, the title (cut to 80), the five numbered cards, a blank line.
void ShowHand(TableTalk& talk, const Hand& hand, std::string_view title);

// One whole hand: deal, first betting round, draw, second round, showdown.
// REQUIRES: both antes are already in the pot.
void PlayHand(Game& game);

// Pays the pot to the side that did not fold or scored higher; equal
// scores hold it over to the next hand.
void Showdown(Game& game);

// "Your bank: $ N   My bank: $ M", line left open.
void ShowBanks(Game& game);

// ShowBanks, then "   Pot: $ P" and the line end.
void ShowBanksAndPot(Game& game);

}  // namespace zantivo

#endif  // ZANTIVO_POKER_HAND_CYCLE_H_
