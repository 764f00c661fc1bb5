#include "platform/fake_platform.h"

#include <algorithm>

#include "platform/line/cannot_start.h"

namespace zantivo {

FakePlatform::FakePlatform(int64_t start_ms) : now_ms_(start_ms) {}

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

bool FakePlatform::StartConsole(bool local_mode, int port_index) {
  console_started_ = true;
  local_mode_ = local_mode;
  calls_.push_back((local_mode ? "start:local" : "start:remote") +
                   std::string(" port ") + std::to_string(port_index));
  return true;
}

void FakePlatform::TellCallerCannotStart() {
  calls_.push_back("cannot start");
  sent_.append(kCannotStartLine);
}

void FakePlatform::SendToCaller(std::string_view bytes) {
  sent_.append(bytes);
}

bool FakePlatform::CarrierPresent() { return now_ms_ < carrier_drop_ms_; }

std::optional<uint8_t> FakePlatform::ReceiveFromCaller(ReceivePath path) {
  if (caller_keys_.empty() || caller_keys_.front().at_ms > now_ms_) {
    return std::nullopt;
  }
  uint8_t byte = caller_keys_.front().byte;
  caller_keys_.pop_front();
  calls_.push_back(path == ReceivePath::kSerialPort ? "receive:serial"
                                                    : "receive:aux");
  return byte;
}

bool FakePlatform::WaitForCallerByte(int max_milliseconds) {
  calls_.push_back("wait:caller " + std::to_string(max_milliseconds));
  int64_t until = now_ms_ + std::max(max_milliseconds, 0);
  if (!caller_keys_.empty() && caller_keys_.front().at_ms <= until) {
    now_ms_ = std::max(now_ms_, caller_keys_.front().at_ms);
    return true;
  }
  // A hang-up wakes the wait early, with nothing to receive.
  for (int64_t at : {carrier_drop_ms_, hang_up_ms_}) {
    if (at > now_ms_) until = std::min(until, at);
  }
  now_ms_ = until;
  return false;
}

std::optional<LocalKey> FakePlatform::ReadLocalKey() {
  if (sysop_keys_.empty() || sysop_keys_.front().at_ms > now_ms_) {
    return std::nullopt;
  }
  LocalKey key = sysop_keys_.front().key;
  sysop_keys_.pop_front();
  return key;
}

void FakePlatform::SetLocalColours(int foreground, int background) {
  screen_.SetColours(foreground, background);
}

void FakePlatform::WriteLocal(std::string_view text) {
  local_bells_ += screen_.Write(text);
}

void FakePlatform::ScrollLocal(int left, int top, int right, int bottom,
                               int lines, uint8_t fill) {
  screen_.ScrollUp(left, top, right, bottom, lines, fill);
}

void FakePlatform::MoveLocalCursor(int column, int row) {
  screen_.MoveCursor(column, row);
}

TimeOfDay FakePlatform::Now() {
  int64_t ms = now_ms_ % At(24, 0);
  return {static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
          static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
}

uint64_t FakePlatform::SeedTicks() {
  return static_cast<uint64_t>(now_ms_ % At(24, 0)) * 1000000;
}

void FakePlatform::Pause(int milliseconds) {
  calls_.push_back("pause " + std::to_string(milliseconds));
  now_ms_ += milliseconds;
}

void FakePlatform::WaitForInput(int max_milliseconds) {
  ++waits_;
  // Sleep to the first scripted moment still to come; what is due already
  // and not taken (a caller's key in a local visit) cannot wake the door.
  int64_t until = now_ms_ + std::max(max_milliseconds, 1);
  auto wake_at = [&](int64_t at) {
    if (at > now_ms_) until = std::min(until, at);
  };
  for (const CallerByte& key : caller_keys_) {
    if (key.at_ms > now_ms_) {
      wake_at(key.at_ms);
      break;
    }
  }
  for (const SysopKey& key : sysop_keys_) {
    if (key.at_ms > now_ms_) {
      wake_at(key.at_ms);
      break;
    }
  }
  wake_at(carrier_drop_ms_);
  wake_at(hang_up_ms_);
  now_ms_ = until;
}

bool FakePlatform::HangUpRequested() { return now_ms_ >= hang_up_ms_; }

std::string FakePlatform::LineLostBecause() {
  return HangUpRequested() ? "stop signal SIGHUP" : "carrier lost";
}

void FakePlatform::Shutdown() { shut_down_ = true; }

}  // namespace zantivo
