#ifndef ZANTIVO_POKER_TABLE_STATE_H_
#define ZANTIVO_POKER_TABLE_STATE_H_

#include <cstdint>
#include <string>

#include "text/money_text.h"

namespace zantivo {

// Money in whole dollars. Kept as a double because the ledger stores it as
// a floating-point number; every amount in play stays whole.
using Amount = double;
using HandScore = int16_t;

// AmountText (money_text.h) writes an Amount as the game shows it.

// The game's money and betting state. It lives with the poker engine
// because the engine reads and moves it; the session sets it up.
struct TableState {
  Amount PlayerBank = 0;
  Amount ComputerBank = 10000;
  Amount Pot = 0;
  int16_t Ante = 5;
  int16_t RaiseLimit = 500;
  int16_t MaxRaises = 3;
  Amount MinimumStake = 1000;
  bool CapitalAdvanced = false;
  Amount HeldBalance = 0;
  HandScore PlayerScore = 0;
  HandScore ComputerScore = 0;
  int16_t BettingRoundNo = 0;
  int16_t RaiseCount = 0;
  Amount ComputerRoundBet = 0;
  Amount PlayerRoundBet = 0;
  bool PlayerFolded = false;
  bool ComputerFolded = false;
};

}  // namespace zantivo

#endif  // ZANTIVO_POKER_TABLE_STATE_H_
