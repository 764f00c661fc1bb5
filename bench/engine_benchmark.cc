// The engine's speed: the evaluation of every hand, and whole hands played
// by a random caller with no output device.
#include <benchmark/benchmark.h>

#include "door/console.h"
#include "poker/game.h"
#include "poker/hand_analysis.h"
#include "poker/hand_cycle.h"
#include "tests/hands.h"
#include "tests/random_caller.h"

namespace zantivo {
namespace {

void BM_EvaluateAndScoreAllHands(benchmark::State& state) {
  HandAnalysis analysis;
  for (auto _ : state) {
    long total = 0;
    ForEachHand([&](const Hand& hand) {
      total += EvaluateAndScore(hand, analysis);
    });
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 2598960);
}
BENCHMARK(BM_EvaluateAndScoreAllHands)->Unit(benchmark::kMillisecond);

// The baseline: the pair scan over every two positions that defines the
// evaluation, as written.
void BM_EvaluateHandByScanAllHands(benchmark::State& state) {
  HandAnalysis analysis;
  for (auto _ : state) {
    long total = 0;
    ForEachHand([&](const Hand& hand) {
      EvaluateHandByScan(hand, analysis);
      total += ScoreHand(analysis);
    });
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * 2598960);
}
BENCHMARK(BM_EvaluateHandByScanAllHands)->Unit(benchmark::kMillisecond);

void BM_PlayHand(benchmark::State& state) {
  RandomCallerTable table;
  Game& game = table.game;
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
