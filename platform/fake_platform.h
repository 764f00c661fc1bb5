#ifndef ZANTIVO_PLATFORM_FAKE_PLATFORM_H_
#define ZANTIVO_PLATFORM_FAKE_PLATFORM_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {

// Milliseconds since midnight of the fake's first day.
inline constexpr int64_t At(int hour, int minute, int second = 0,
                            int millisecond = 0) {
  return ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
}

// A scripted platform for tests: keys from the caller and the sysop become
// available at given moments of a virtual clock, and every byte sent, every
// screen cell and every service call is recorded in public fields.
// WaitForInput jumps the clock to the next scripted key or the deadline, so
// minutes of idling take no time.
class FakePlatform : public Platform {
 public:
  explicit FakePlatform(int64_t start_ms = At(12, 0));

  // Script. Keys are taken in the order given; `at_ms` is when they arrive.
  void CallerTypes(int64_t at_ms, std::string_view bytes);
  void SysopPresses(int64_t at_ms, LocalKey key);
  void SysopTypes(int64_t at_ms, std::string_view text);
  void DropCarrierAt(int64_t at_ms) { carrier_drop_ms_ = at_ms; }
  void HangUpAt(int64_t at_ms) { hang_up_ms_ = at_ms; }
  // From `at_ms` on, the next TakeTimeOver says a wait found the caller's
  // time over (once).
  void TimeOverInWaitAt(int64_t at_ms) { time_over_ms_ = at_ms; }

  // Platform.
  bool OpenCallerAndScreen(bool local_mode, int port_index) override;
  // Adds kCannotStartLine to `sent`.
  void TellCallerCannotStart() override;
  void SendToCaller(std::string_view bytes) override;
  bool CarrierPresent() override;
  std::optional<uint8_t> ReceiveFromCaller(ReceivePath path) override;
  // Jumps the clock to the next caller's byte if it comes in time, else by
  // the whole wait.
  bool WaitForCallerByte(int max_milliseconds) override;
  std::optional<LocalKey> ReadLocalKey() override;
  void SetLocalColours(int foreground, int background) override;
  void WriteLocal(std::string_view text) override;
  void ScrollLocal(int left, int top, int right, int bottom, int lines,
                   uint8_t fill) override;
  void MoveLocalCursor(int column, int row) override;
  TimeOfDay Now() override;
  uint64_t SeedTicks() override;
  void Pause(int milliseconds) override;
  void WaitForInput(int max_milliseconds) override;
  bool HangUpRequested() override;
  void SetTimeOverCheck(std::function<bool()> over) override {
    time_over_check = std::move(over);
  }
  bool TakeTimeOver() override;
  // "stop signal SIGHUP" after HangUpAt, else "carrier lost".
  std::string LineLostBecause() override;
  SysopLog& Log() override { return log; }
  void Shutdown() override;

  // The record.
  int64_t now_ms;
  std::string sent;                // every byte sent to the caller, in order
  ScreenModel screen;              // the local screen as the sysop sees it
  std::vector<std::string> calls;  // services used, e.g. "receive:aux"
  RecordingSysopLog log;           // every event for the sysop
  int local_bells = 0;
  int waits = 0;
  bool caller_and_screen_opened = false;
  bool local_mode = false;
  bool shut_down = false;
  std::function<bool()> time_over_check;  // as the door set it

 private:
  struct CallerByte {
    int64_t at_ms;
    uint8_t byte;
  };
  struct SysopKey {
    int64_t at_ms;
    LocalKey key;
  };
  std::deque<CallerByte> caller_keys_;
  std::deque<SysopKey> sysop_keys_;
  int64_t carrier_drop_ms_ = INT64_MAX;
  int64_t hang_up_ms_ = INT64_MAX;
  int64_t time_over_ms_ = -1;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FAKE_PLATFORM_H_
