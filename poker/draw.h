#ifndef ZANTIVO_POKER_DRAW_H_
#define ZANTIVO_POKER_DRAW_H_

#include <string_view>

#include "poker/cards.h"
#include "poker/table_state.h"

namespace zantivo {

struct Game;

// The caller exchanges up to three cards, or four holding an ace (then
// every card but the first ace is replaced without asking for positions).
void PlayerDraw(Game& game);

// The computer exchanges cards of `hand` by its fixed rules for `score`, the
// hand's score before the draw, and announces "<name> drew N cards." With
// a hand of nothing it keeps its highest card and announces 0 to 2.
// Leaves game.analysis describing the hand from before the exchange.
void ComputerDraw(Game& game, Hand& hand, HandScore score,
                  std::string_view name);

}  // namespace zantivo

#endif  // ZANTIVO_POKER_DRAW_H_
