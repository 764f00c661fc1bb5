// The engine's speed: the evaluation of every hand, and whole hands played
// by a random caller with no output device, through the door's dialogue and
// prompts as a visit plays them, and through the engine's talk alone.
#include <benchmark/benchmark.h>

#include "poker/game.h"
#include "poker/hand_analysis.h"
#include "poker/hand_cycle.h"
#include "tests/hands.h"
#include "tests/random_caller.h"
#include "tests/random_talk.h"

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

// The engine with no dialogue: what the door's prompts and output add to a
// hand is the difference from BM_PlayHand.
void BM_PlayHandThroughTalk(benchmark::State& state) {
  RandomTalk talk;
  Game game(talk, talk);
  for (auto _ : state) {
    game.table.Pot += 10;
    PlayHand(game);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayHandThroughTalk);

}  // namespace
}  // namespace zantivo

BENCHMARK_MAIN();
