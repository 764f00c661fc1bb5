#ifndef ZANTIVO_POKER_GAME_H_
#define ZANTIVO_POKER_GAME_H_

#include "poker/cards.h"
#include "poker/hand_analysis.h"
#include "poker/random.h"
#include "poker/table_state.h"

namespace zantivo {

class Console;

// The records one hand of poker works on, held together so that every
// visit and every test starts from a clean table. Does not own the console.
struct Game {
  explicit Game(Console& console_in) : console(console_in) {}
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  Console& console;
  SplitMixRandom own_random;
  Random* random = &own_random;  // a test may script the draws
  TableState table;
  HandAnalysis analysis;
  Deck deck;
  Hand PlayerHand;
  Hand ComputerHand;
};

}  // namespace zantivo

#endif  // ZANTIVO_POKER_GAME_H_
