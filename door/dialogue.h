#ifndef ZANTIVO_DOOR_DIALOGUE_H_
#define ZANTIVO_DOOR_DIALOGUE_H_

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "door/door_config.h"
#include "platform/platform.h"

namespace zantivo {

// The dialogue that the caller and the sysop share: words out to the
// caller's line and the local screen, keys in from both sides, and the
// events that break into a wait. It does not own the platform.
class Dialogue {
 public:
  explicit Dialogue(Platform& platform) : platform_(platform) {}

  // REQUIRES: called once, before the first output.
  void Configure(const DoorConfig& config, const CallerInfo& caller);

  Platform& platform() { return platform_; }
  const DoorConfig& config() const { return config_; }
  const CallerInfo& caller() const { return caller_; }
  bool local_mode() const { return local_mode_; }

  // Output. At most the first 80 bytes of one call are used.
  void DoorWrite(std::string_view text);
  void DoorWriteLn(std::string_view text = {});
  void ClearWindow(int left, int top, int right, int bottom);
  void SetCursor(int column, int row);

  // Input. Each poll takes at most one key; WaitForKey returns the first
  // key from either side, the local keyboard winning a tie. A lost carrier,
  // F5, four idle clock minutes and the caller's time running out while
  // output waited for him end the visit from inside (VisitEnded).
  // An escape sequence from the caller (a cursor or function key: ESC [ or
  // ESC O, parameter bytes, a final byte) whose bytes come no more than
  // kEscapeSequenceGapMs apart is one key, Esc (27); otherwise every byte
  // is a key of its own.
  bool PollRemoteKey(uint8_t& key);
  bool PollSysopKey(uint8_t& key);
  uint8_t WaitForKey();
  void FlushInput();

  // True while the clock is before the minute of the day `limit`.
  bool TimeRemains(int limit);

  // The sysop chat runs while this is set.
  bool ChatActive = false;
  // The sysop's chat, nested inside the wait that saw F10: every key from
  // either side goes to the caller until the sysop's Esc clears ChatActive.
  // REQUIRES: ChatActive is set.
  void SysopChat();

  // The longest wait for the next byte of an escape sequence. A terminal
  // sends a sequence in one write, so its bytes arrive together even on a
  // 110-baud line (91 ms a byte) or split across network packets; a person
  // who presses Esc and then [ is slower than this.
  static constexpr int kEscapeSequenceGapMs = 250;

 private:
  // Two blank lines, the message and one blank line.
  void DialogueEvent(std::string_view message);
  // `how` is for the sysop's log ("keyboard time-out").
  [[noreturn]] void EndVisit(std::string_view message, std::string how);
  // The caller's next byte: one held back first, else one from the line,
  // waiting up to `wait_ms` for it.
  std::optional<uint8_t> NextCallerByte(int wait_ms);
  // After an Esc: takes the rest of an escape sequence and returns true, or
  // holds back what it read and returns false.
  bool TakeEscapeSequence();

  Platform& platform_;
  DoorConfig config_;
  CallerInfo caller_;
  bool local_mode_ = false;
  bool echo_locally_ = true;
  ReceivePath receive_path_ = ReceivePath::kAuxDevice;
  bool after_carriage_return_ = false;
  // Bytes read after an Esc that began no sequence, still to be handed out.
  std::deque<uint8_t> held_;
};

}  // namespace zantivo

#endif  // ZANTIVO_DOOR_DIALOGUE_H_
