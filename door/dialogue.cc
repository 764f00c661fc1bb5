#include "door/dialogue.h"

#include <string>

#include "door/chat.h"
#include "door/visit_end.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {
namespace {

constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kDelete = 127;
constexpr uint8_t kEscape = 27;
// Bytes after the Esc in the longest sequence taken as one key. Real keys
// send at most a dozen or so (ESC [ 27 ; 5 ; 9 ~ for a modified key).
constexpr size_t kLongestSequence = 16;

}  // namespace

void Dialogue::Configure(const DoorConfig& config, const CallerInfo& caller) {
  config_ = config;
  caller_ = caller;
  local_mode_ = LocalMode(caller);
  echo_locally_ = local_mode_ || config.IoMode == "I";
  receive_path_ = (config.IoMode == "I" && config.PortIndex == 1)
                      ? ReceivePath::kSerialPort
                      : ReceivePath::kAuxDevice;
  // The waits that do not come back to a prompt (output to a slow
  // caller, the title) end when the caller's minutes do.
  platform_.SetTimeOverCheck([this] {
    return !CallerTimeRemainsAt(config_, platform_.Now().MinuteOfDay());
  });
}

void Dialogue::DoorWrite(std::string_view text) {
  text = text.substr(0, 80);
  if (!local_mode_) platform_.SendToCaller(text);
  if (echo_locally_) platform_.WriteLocal(text);
}

void Dialogue::DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  DoorWrite("\r\n");
  // The window scrolls in every mode, echoed or not.
  platform_.ScrollLocal(1, 1, 80, 22, 1, kLightGreyOnBlack);
  SetCursor(1, 22);
}

void Dialogue::ClearWindow(int left, int top, int right, int bottom) {
  platform_.ScrollLocal(left, top, right, bottom, 0, kLightGreyOnBlack);
}

void Dialogue::SetCursor(int column, int row) {
  platform_.MoveLocalCursor(column, row);
}

void Dialogue::DialogueEvent(std::string_view message) {
  DoorWriteLn();
  DoorWriteLn();
  DoorWriteLn(message);
  DoorWriteLn();
}

void Dialogue::EndVisit(std::string_view message, std::string how) {
  DialogueEvent(message);
  throw VisitEnded{std::move(how)};
}

bool Dialogue::PollRemoteKey(uint8_t& key) {
  if (local_mode_) return false;
  if (!platform_.CarrierPresent()) {
    EndVisit("Carrier Lost...", platform_.LineLostBecause());
  }
  if (platform_.TakeTimeOver()) {
    EndVisit(caller_.FirstName + ", your playing time has expired.",
             "time over");
  }
  for (;;) {
    std::optional<uint8_t> received = NextCallerByte(0);
    if (!received) return false;
    uint8_t c = *received;

    // Callers' programs end a line with CR, CR LF, CR NUL or LF: each is one
    // Enter, so the second half of a pair is dropped here and never answers
    // the next prompt. A dropped byte is no answer either way: look on, so
    // the flush at sign-on does not stop at it.
    bool pair_tail = after_carriage_return_ && (c == kLineFeed || c == 0);
    after_carriage_return_ = (c == kCarriageReturn);
    if (pair_tail) continue;
    // Each byte of a cursor key would answer a prompt of its own.
    if (c == kEscape && TakeEscapeSequence()) {
      key = kEscape;
      return true;
    }
    if (c == kLineFeed) c = kCarriageReturn;
    // Most terminals send DEL for the backspace key.
    if (c == kDelete) c = kBackspace;

    // Nothing on this side echoes the caller's keys, so no local backspace
    // takes one back: it would erase the door's own text instead.
    key = c;
    return true;
  }
}

std::optional<uint8_t> Dialogue::NextCallerByte(int wait_ms) {
  if (!held_.empty()) {
    uint8_t c = held_.front();
    held_.pop_front();
    return c;
  }
  std::optional<uint8_t> c = platform_.ReceiveFromCaller(receive_path_);
  if (!c && wait_ms > 0 && platform_.WaitForCallerByte(wait_ms)) {
    c = platform_.ReceiveFromCaller(receive_path_);
  }
  return c;
}

bool Dialogue::TakeEscapeSequence() {
  // ESC [ or ESC O, then parameter and intermediate bytes (32 to 63), then
  // one final byte (64 to 126).
  std::string taken;
  auto next = [&]() {
    std::optional<uint8_t> c = NextCallerByte(kEscapeSequenceGapMs);
    if (c) taken.push_back(static_cast<char>(*c));
    return c;
  };
  std::optional<uint8_t> c = next();
  if (c && (*c == '[' || *c == 'O')) {
    const uint8_t introducer = *c;
    c = next();
    // The Linux console's F1 to F5 are ESC [ [ and a letter.
    if (c && introducer == '[' && *c == '[') c = next();
    while (c && taken.size() <= kLongestSequence) {
      if (*c >= 64 && *c <= 126) return true;
      if (*c < 32 || *c > 63) break;
      c = next();
    }
  }
  // Not a sequence: every byte read stays a key, in order.
  held_.insert(held_.begin(), taken.begin(), taken.end());
  return false;
}

bool Dialogue::PollSysopKey(uint8_t& key) {
  std::optional<LocalKey> local = platform_.ReadLocalKey();
  if (!local) return false;
  switch (local->scan_code) {
    case kScanF5:
      EndVisit("Sysop Interrupt...", "sysop's F5");
    case kScanF10:
      if (!ChatActive) {
        DialogueEvent("Chat mode on...");
        ChatActive = true;
        SysopChat();
      }
      break;
    case kScanEsc:
      if (ChatActive) {
        DialogueEvent("Chat mode off...");
        ChatActive = false;
      }
      break;
    default:
      break;
  }
  key = local->character;
  return true;
}

uint8_t Dialogue::WaitForKey() {
  const int start_minute = platform_.Now().MinuteOfDay();
  bool bells_due = true;
  for (;;) {
    uint8_t key = 0;
    if (PollSysopKey(key)) return key;
    if (PollRemoteKey(key)) return key;
    if (!TimeRemains((start_minute + 4) % 1440)) {
      EndVisit("Keyboard timeout...", "keyboard time-out");
    }
    if (bells_due && !TimeRemains((start_minute + 3) % 1440)) {
      for (int i = 0; i < 5; ++i) DoorWrite("\a");
      bells_due = false;
    }
    // A local visit watches no carrier; a hang-up of its own terminal or a
    // signal still ends it.
    if (local_mode_ && platform_.HangUpRequested()) {
      throw VisitEnded{platform_.LineLostBecause()};
    }

    // Nothing can change before input arrives or the next clock minute
    // begins, so sleep until then instead of polling.
    TimeOfDay now = platform_.Now();
    platform_.WaitForInput((60 - now.second) * 1000 - now.millisecond);
  }
}

void Dialogue::SysopChat() {
  ChatLine line;
  do {
    const ChatEcho echo = line.Key(WaitForKey());
    if (!echo.text.empty()) DoorWrite(echo.text);
    if (echo.new_line) DoorWriteLn();
  } while (ChatActive);
}

void Dialogue::FlushInput() {
  uint8_t key = 0;
  while (PollSysopKey(key) || PollRemoteKey(key)) {
  }
}

bool Dialogue::TimeRemains(int limit) {
  return TimeRemainsAt(platform_.Now().MinuteOfDay(), limit);
}

}  // namespace zantivo
