#ifndef ZANTIVO_TESTS_RANDOM_TALK_H_
#define ZANTIVO_TESTS_RANDOM_TALK_H_

#include <string_view>

#include "poker/random.h"
#include "poker/table_talk.h"

namespace zantivo {

// A caller who answers every question at once at random, with no dialogue
// and nothing said kept: for property runs and benchmarks of the engine
// alone. The seed ticks on at every shuffle.
class RandomTalk : public TableTalk, public SeedClock {
 public:
  void Say(std::string_view) override {}
  void SayPart(std::string_view) override {}
  uint8_t GetKey() override {
    // Counts and positions in and out of range, and keys that are neither.
    static constexpr char kKeys[] = "0123456789X\r";
    return static_cast<uint8_t>(kKeys[random_.Uniform(sizeof kKeys - 1)]);
  }
  bool ReadNumber(int16_t& value) override {
    // Checks and calls are common, so rounds end; among the rest, folds,
    // refused entries and wagers of every size up to past the limit.
    const int pick = random_.Uniform(16);
    value = 0;
    if (pick == 0) return false;  // a lone minus sign
    if (pick == 1) value = -1;
    if (pick >= 10) value = static_cast<int16_t>(random_.Uniform(603) - 2);
    return true;
  }
  uint64_t SeedTicks() override { return ++ticks_; }

 private:
  SplitMixRandom random_;
  uint64_t ticks_ = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_RANDOM_TALK_H_
