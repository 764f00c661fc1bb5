#ifndef ZANTIVO_POKER_BETTING_H_
#define ZANTIVO_POKER_BETTING_H_

#include <cstdint>

#include "poker/table_state.h"

namespace zantivo {

struct Game;

// One betting round, the computer acting first, until a fold, a call, or
// the caller's check after the computer's. Leaves the outcome in the fold
// flags. REQUIRES: the computer's hand was the last one evaluated and
// ComputerScore is set.
void BettingRound(Game& game);

// The computer's raise for its turn: -1 to fold, 0 to check or call, or a
// raise in dollars. `computer_total` and `player_total` are what each side
// has paid in this round. Draws one random number at every call.
int16_t ComputerBetDecision(Game& game, double score, Amount computer_total,
                            Amount player_total);

}  // namespace zantivo

#endif  // ZANTIVO_POKER_BETTING_H_
