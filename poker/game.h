#ifndef ZANTIVO_POKER_GAME_H_
#define ZANTIVO_POKER_GAME_H_

#include "poker/cards.h"
#include "poker/hand_analysis.h"
#include "poker/random.h"
#include "poker/table_state.h"
#include "poker/table_talk.h"

namespace zantivo {

// The records one hand of poker works on, held together so that every
// visit and every test starts from a clean table. Does not own the talk or
// the clock.
struct Game {
  Game(TableTalk& talk_in, SeedClock& seed_clock_in)
      : talk(talk_in), seed_clock(seed_clock_in) {}
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  TableTalk& talk;
  SeedClock& seed_clock;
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
