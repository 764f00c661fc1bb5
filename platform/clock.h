#ifndef ZANTIVO_PLATFORM_CLOCK_H_
#define ZANTIVO_PLATFORM_CLOCK_H_

#include <cstdint>

namespace zantivo {

struct TimeOfDay {
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
  int MinuteOfDay() const { return hour * 60 + minute; }
};

// The minutes from `from_minute` to `to_minute` of the day, counted across
// midnight (0..1439): 21:30 to 00:30 is 180.
inline int MinutesAcrossMidnight(int from_minute, int to_minute) {
  return ((to_minute - from_minute) % 1440 + 1440) % 1440;
}

// The system's one clock, for the door, its console server and the
// sysop's console alike. Tests of the door use the fake platform's clock
// instead.

// Milliseconds of a clock that never jumps (CLOCK_MONOTONIC), for
// deadlines and timers.
int64_t MonotonicMilliseconds();

// The wall clock's local time of day; a leap second counts as second 59.
TimeOfDay LocalTimeOfDay();

// The wall clock at its finest resolution, for seeding the deal.
uint64_t WallClockTicks();

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_CLOCK_H_
