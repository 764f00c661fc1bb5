#ifndef ZANTIVO_SESSION_DOOR_TABLE_TALK_H_
#define ZANTIVO_SESSION_DOOR_TABLE_TALK_H_

#include "door/dialogue.h"
#include "door/prompts.h"
#include "poker/random.h"
#include "poker/table_talk.h"

namespace zantivo {

// The engine's side of the table as the door keeps it: its words go out
// through the dialogue, its questions are the door's prompts, and the
// shuffle's seed is the platform's clock. Does not own the dialogue.
class DoorTableTalk final : public TableTalk, public SeedClock {
 public:
  explicit DoorTableTalk(Dialogue& dialogue) : dialogue_(dialogue) {}

  void Say(std::string_view line) override { dialogue_.DoorWriteLn(line); }
  void SayPart(std::string_view text) override { dialogue_.DoorWrite(text); }
  uint8_t GetKey() override { return zantivo::GetKey(dialogue_); }
  bool ReadNumber(int16_t& value) override {
    return zantivo::ReadNumber(dialogue_, value);
  }
  uint64_t SeedTicks() override { return dialogue_.platform().SeedTicks(); }

 private:
  Dialogue& dialogue_;
};

}  // namespace zantivo

#endif  // ZANTIVO_SESSION_DOOR_TABLE_TALK_H_
