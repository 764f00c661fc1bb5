#ifndef ZANTIVO_DOOR_DOOR_CONFIG_H_
#define ZANTIVO_DOOR_DOOR_CONFIG_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zantivo {

// How the door is wired to the board, from pkr.cfg.
struct DoorConfig {
  std::string CallerFilePath;  // up to 128 characters
  std::string IoMode;          // one upper-cased character
  int16_t MinutesAllowed = 0;
  int16_t PortIndex = 0;       // 0..3 for COM1..COM4
  std::string SpareText;       // up to 80 characters, unused
  int16_t StartMinute = 0;     // minute of the day at set-up
  int16_t EndMinute = 0;       // minute of the day the caller's time ends
  // Line 3 or 4 held no whole number: the door ends at the caller-file step.
  bool NumberError = false;
  int NumberErrorLine = 0;         // 3 or 4, with NumberError
  std::string NumberErrorText;     // what that line held
  // Line 1 held a path longer than 128 characters, which is cut there.
  bool CallerFilePathCut = false;
};

// Who the caller is, from the board's one-line caller file.
struct CallerInfo {
  std::string CallerName;  // columns 15..39, trailing blanks removed
  std::string FirstName;   // columns 42..56, trailing blanks removed
  std::string Connection;  // columns 11..14 as read
};

// The visit is local when the connection field begins with "L".
inline bool LocalMode(const CallerInfo& caller) {
  return !caller.Connection.empty() && caller.Connection[0] == 'L';
}

// Reads pkr.cfg's text; `start_minute` is the minute of the day now.
DoorConfig ParseDoorConfig(std::string_view text, int start_minute);

// Reads the caller file's text (only its first line counts).
CallerInfo ParseCallerInfo(std::string_view text);

// The clock test of the keyboard time-out: true while `now_minute` is
// before `limit`, where a limit in the small hours counts as tomorrow's when
// tested after 22:00.
bool TimeRemainsAt(int now_minute, int limit);

// The caller's limit: true while fewer than `MinutesAllowed` - `margin`
// minutes of the day have passed since `StartMinute`, counted across
// midnight (so a visit that began at 21:30 with 180 minutes plays until
// 00:30). An allowance of a day or more never runs out; one of 0 or less is
// over from the start. `margin` 5 asks whether the last five minutes have
// begun.
bool CallerTimeRemainsAt(const DoorConfig& config, int now_minute,
                         int margin = 0);

}  // namespace zantivo

#endif  // ZANTIVO_DOOR_DOOR_CONFIG_H_
