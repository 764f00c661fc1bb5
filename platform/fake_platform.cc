/*
 * Plays scripted keys and line events against a virtual clock, now_ms, and records what is asked
 * of it. Keys wait in two queues with their arrival times, and a read takes the front one once the
 * clock has reached it. Here only Pause and the two waits move the clock, so a loop that calls
 * none of them sees no later event.
 */
#include "platform/fake_platform.h"

#include <algorithm>

#include "platform/line/cannot_start.h"

namespace zantivo {

FakePlatform::FakePlatform(int64_t start_ms) : now_ms(start_ms) {}

void FakePlatform::CallerTypes(int64_t at_ms, std::string_view bytes) {
  for (char c : bytes) {
    caller_keys_.push_back({at_ms, static_cast<uint8_t>(c)});
  }
}

void FakePlatform::SysopPresses(int64_t at_ms, LocalKey key) {
  sysop_keys_.push_back({at_ms, key});
}

void FakePlatform::SysopTypes(int64_t at_ms, std::string_view text) {
  for (char c : text) {
    SysopPresses(at_ms, {static_cast<uint8_t>(c), 0});
  }
}

bool FakePlatform::OpenCallerAndScreen(bool local_mode, int port_index) {
  caller_and_screen_opened = true;
  this->local_mode = local_mode;
  calls.push_back((local_mode ? "start:local" : "start:remote") +
                  std::string(" port ") + std::to_string(port_index));
  return true;
}

void FakePlatform::TellCallerCannotStart() {
  calls.push_back("cannot start");
  sent.append(kCannotStartLine);
}

void FakePlatform::SendToCaller(std::string_view bytes) { sent.append(bytes); }

// The carrier is gone at the scripted millisecond itself; the default, INT64_MAX, keeps it up.
bool FakePlatform::CarrierPresent() { return now_ms < carrier_drop_ms_; }

std::optional<uint8_t> FakePlatform::ReceiveFromCaller(ReceivePath path) {
  // Only the front of the queue is looked at, so a key scripted with an earlier time than the one
  // before it waits behind it.
  if (caller_keys_.empty() || caller_keys_.front().at_ms > now_ms) {
    return std::nullopt;
  }
  uint8_t byte = caller_keys_.front().byte;
  caller_keys_.pop_front();
  calls.push_back(path == ReceivePath::kSerialPort ? "receive:serial"
                                                   : "receive:aux");
  return byte;
}

bool FakePlatform::WaitForCallerByte(int max_milliseconds) {
  calls.push_back("wait:caller " + std::to_string(max_milliseconds));
  int64_t until = now_ms + std::max(max_milliseconds, 0);
  if (!caller_keys_.empty() && caller_keys_.front().at_ms <= until) {
    // A byte due earlier must not turn the clock back. From 1000 with a wait of 500, a byte at
    // 1200 gives true at 1200, a carrier drop at 1300 gives false at 1300, and nothing at all
    // gives false at 1500.
    now_ms = std::max(now_ms, caller_keys_.front().at_ms);
    return true;
  }
  // A hang-up wakes the wait early, with nothing to receive.
  for (int64_t at : {carrier_drop_ms_, hang_up_ms_}) {
    if (at > now_ms) until = std::min(until, at);
  }
  now_ms = until;
  return false;
}

std::optional<LocalKey> FakePlatform::ReadLocalKey() {
  if (sysop_keys_.empty() || sysop_keys_.front().at_ms > now_ms) {
    return std::nullopt;
  }
  LocalKey key = sysop_keys_.front().key;
  sysop_keys_.pop_front();
  return key;
}

void FakePlatform::SetLocalColours(int foreground, int background) {
  screen.SetColours(foreground, background);
}

void FakePlatform::WriteLocal(std::string_view text) {
  local_bells += screen.Write(text);
}

void FakePlatform::ScrollLocal(int left, int top, int right, int bottom,
                               int lines, uint8_t fill) {
  screen.ScrollUp(left, top, right, bottom, lines, fill);
}

void FakePlatform::MoveLocalCursor(int column, int row) {
  screen.MoveCursor(column, row);
}

TimeOfDay FakePlatform::Now() {
  // The clock may run past midnight, so whole days of 86400000 ms are taken off first; 45296007
  // then gives 12:34:56.007.
  int64_t ms = now_ms % At(24, 0);
  return {static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
          static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
}

uint64_t FakePlatform::SeedTicks() {
  return static_cast<uint64_t>(now_ms % At(24, 0)) * 1000000;
}

void FakePlatform::Pause(int milliseconds) {
  calls.push_back("pause " + std::to_string(milliseconds));
  now_ms += milliseconds;
}

void FakePlatform::WaitForInput(int max_milliseconds) {
  ++waits;
  // Sleep to the first scripted moment still to come; what is due already
  // and not taken (a caller's key in a local visit) cannot wake the door.
  int64_t until = now_ms + std::max(max_milliseconds, 1);
  // Can only shorten the wait. The wait starts at 1 ms or more, even when 0 is asked, so a polling
  // loop still moves the clock.
  auto wake_at = [&](int64_t at) {
    if (at > now_ms) until = std::min(until, at);
  };
  for (const CallerByte& key : caller_keys_) {
    if (key.at_ms > now_ms) {
      wake_at(key.at_ms);
      break;
    }
  }
  for (const SysopKey& key : sysop_keys_) {
    if (key.at_ms > now_ms) {
      wake_at(key.at_ms);
      break;
    }
  }
  wake_at(carrier_drop_ms_);
  wake_at(hang_up_ms_);
  now_ms = until;
}

bool FakePlatform::HangUpRequested() { return now_ms >= hang_up_ms_; }

bool FakePlatform::TakeTimeOver() {
  // Fires once: -1 stands for nothing scripted, and taking the event sets it back to that.
  if (time_over_ms_ < 0 || now_ms < time_over_ms_) return false;
  time_over_ms_ = -1;
  return true;
}

std::string FakePlatform::LineLostBecause() {
  // A hang-up is named as the cause even if the carrier has dropped too.
  return HangUpRequested() ? "stop signal SIGHUP" : "carrier lost";
}

void FakePlatform::Shutdown() { shut_down = true; }

}  // namespace zantivo
