#ifndef ZANTIVO_POKER_RANDOM_H_
#define ZANTIVO_POKER_RANDOM_H_

#include <cstdint>

namespace zantivo {

// The game's one source of chance: uniform integers, reseeded from the
// clock at every shuffle. Deterministic for a given start and seed
// sequence, so a test that fixes the clock fixes the deal.
class Random {
 public:
  // Mixes `seed` with the generator's own state, so two shuffles within one
  // clock tick still deal differently.
  void Reseed(uint64_t seed);

  // A uniform integer in 0..n-1, without modulo bias.
  // REQUIRES: n >= 1.
  int Uniform(int n);

 private:
  uint64_t Next();

  uint64_t state_ = 0x5a17c0de2026ull;
};

}  // namespace zantivo

#endif  // ZANTIVO_POKER_RANDOM_H_
