#include "poker/random.h"

namespace zantivo {
namespace {

uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

}  // namespace

void SplitMixRandom::Reseed(uint64_t seed) { state_ = Mix(state_) ^ Mix(~seed); }

// SplitMix64: small, fast and good enough for a card game.
uint64_t SplitMixRandom::Next() {
  state_ += 0x9e3779b97f4a7c15ull;
  return Mix(state_);
}

int SplitMixRandom::Uniform(int n) {
  // Lemire's multiply-and-reject: exactly uniform over 0..n-1.
  const uint32_t range = static_cast<uint32_t>(n);
  uint64_t product = (Next() >> 32) * range;
  uint32_t low = static_cast<uint32_t>(product);
  if (low < range) {
    const uint32_t threshold = (0u - range) % range;
    while (low < threshold) {
      product = (Next() >> 32) * range;
      low = static_cast<uint32_t>(product);
    }
  }
  return static_cast<int>(product >> 32);
}

}  // namespace zantivo
