#ifndef ZANTIVO_TESTS_RANDOM_CALLER_H_
#define ZANTIVO_TESTS_RANDOM_CALLER_H_

#include <string_view>

#include "door/dialogue.h"
#include "platform/fake_platform.h"
#include "poker/game.h"
#include "poker/random.h"
#include "session/door_table_talk.h"

namespace zantivo {

// A caller who answers every prompt at once with a random key, on a line
// and a screen that discard what they are sent: for property runs and
// benchmarks of the engine without any output device.
class RandomCallerPlatform : public FakePlatform {
 public:
  std::optional<uint8_t> ReceiveFromCaller(ReceivePath) override {
    // Enter is common, so rounds end; digits make wagers of every size.
    static constexpr char kKeys[] = "0123456789-\r\r\r\r\bn";
    return static_cast<uint8_t>(kKeys[random_.Uniform(sizeof kKeys - 1)]);
  }
  void SendToCaller(std::string_view) override {}
  void WriteLocal(std::string_view) override {}
  void ScrollLocal(int, int, int, int, int, uint8_t) override {}
  void MoveLocalCursor(int, int) override {}

 private:
  SplitMixRandom random_;
};

// A game against a RandomCallerPlatform on a remote line with no echo,
// through the door's dialogue and prompts as a visit plays it.
struct RandomCallerTable {
  RandomCallerTable() {
    DoorConfig config;
    config.IoMode = "X";
    dialogue.Configure(config, CallerInfo{"Bot", "Bot", "R   "});
  }
  RandomCallerPlatform platform;
  Dialogue dialogue{platform};
  DoorTableTalk talk{dialogue};
  Game game{talk, talk};
};

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_RANDOM_CALLER_H_
