#ifndef ZANTIVO_POKER_RANDOM_H_
#define ZANTIVO_POKER_RANDOM_H_

#include <cstdint>

namespace zantivo {

// The game's one source of chance: uniform integers, reseeded from the
// clock at every shuffle. Tests may put a scripted one in its place.
class Random {
 public:
  virtual ~Random() = default;
  // Mixes `seed` into the generator's state.
  virtual void Reseed(uint64_t seed) = 0;
  // A uniform integer in 0..n-1. REQUIRES: n >= 1.
  virtual int Uniform(int n) = 0;
};

// Where the shuffle takes its seed: the time of day at the clock's finest
// tick. The session reads the platform's clock; a test fixes it.
class SeedClock {
 public:
  virtual ~SeedClock() = default;
  virtual uint64_t SeedTicks() = 0;
};

// SplitMix64 with exact rejection sampling. Deterministic for a given start
// and seed sequence, so a test that fixes the clock fixes the deal; the
// seed is mixed with the state, so two shuffles within one clock tick still
// deal differently.
class SplitMixRandom final : public Random {
 public:
  void Reseed(uint64_t seed) override;
  int Uniform(int n) override;

 private:
  uint64_t Next();

  uint64_t state_ = 0x5a17c0de2026ull;
};

}  // namespace zantivo

#endif  // ZANTIVO_POKER_RANDOM_H_
