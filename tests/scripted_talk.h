#ifndef ZANTIVO_TESTS_SCRIPTED_TALK_H_
#define ZANTIVO_TESTS_SCRIPTED_TALK_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "poker/random.h"
#include "poker/table_talk.h"

namespace zantivo {

// The caller's side of the table from a script of keys, with no dialogue.
// What the engine says lands in `said`, each line ended by CR LF as the
// door sends it; GetKey and ReadNumber take keys from `keys` and echo them
// as the door's prompts do. ReadNumber takes digits and a leading minus up
// to a carriage return, without the door's editing. A script that runs out,
// or an entry the door would refuse key by key, is the test's fault and
// throws std::logic_error.
class ScriptedTalk : public TableTalk, public SeedClock {
 public:
  explicit ScriptedTalk(std::string keys_in = "") : keys(std::move(keys_in)) {}

  void Say(std::string_view line) override;
  void SayPart(std::string_view text) override;
  uint8_t GetKey() override;
  bool ReadNumber(int16_t& value) override;
  uint64_t SeedTicks() override { return seed_ticks; }

  std::string keys;  // may grow between questions
  std::string said;
  uint64_t seed_ticks = 0;

 private:
  uint8_t NextKey();
  size_t next_ = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_SCRIPTED_TALK_H_
