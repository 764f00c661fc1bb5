// The engine's speed: the evaluation of every hand, and whole hands played
// by a random caller with no output device.
#include <benchmark/benchmark.h>

#include <array>

#include "door/console.h"
#include "poker/game.h"
#include "poker/hand_analysis.h"
#include "poker/hand_cycle.h"
#include "tests/random_caller.h"

namespace zantivo {
namespace {

void BM_EvaluateAndScoreAllHands(benchmark::State& state) {
  std::array<Card, 52> pack;
  for (int i = 0; i < 52; ++i) {
    pack[i] = Card{static_cast<uint8_t>(i / 13 + 1),
                   static_cast<uint8_t>(i % 13 + 1)};
  }
  HandAnalysis analysis;
  for (auto _ : state) {
    long total = 0;
    for (int a = 0; a < 52; ++a)
      for (int b = a + 1; b < 52; ++b)
        for (int c = b + 1; c < 52; ++c)
          for (int d = c + 1; d < 52; ++d)
            for (int e = d + 1; e < 52; ++e) {
              Hand hand{{pack[a], pack[b], pack[c], pack[d], pack[e]}};
              total += EvaluateAndScore(hand, analysis);
            }
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 2598960);
}
BENCHMARK(BM_EvaluateAndScoreAllHands)->Unit(benchmark::kMillisecond);

void BM_PlayHand(benchmark::State& state) {
  RandomCallerPlatform platform;
  Console console(platform);
  DoorConfig config;
  config.IoMode = "X";
  console.Configure(config, CallerInfo{"Bot", "Bot", "R   "});
  Game game(console);
  for (auto _ : state) {
    game.table.Pot += 10;
    PlayHand(game);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayHand);

}  // namespace
}  // namespace zantivo

BENCHMARK_MAIN();
