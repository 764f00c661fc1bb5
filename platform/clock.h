#ifndef ZANTIVO_PLATFORM_CLOCK_H_
#define ZANTIVO_PLATFORM_CLOCK_H_

#include <cstdint>
#include <string>

namespace zantivo {

struct TimeOfDay {
  int hour = 0;         // 0..23
  int minute = 0;       // 0..59
  int second = 0;       // 0..59
  int millisecond = 0;  // 0..999
  int MinuteOfDay() const { return hour * 60 + minute; }
};

// The system's one clock, for the door, its console server and the
// sysop's console alike. Tests of the door use the fake platform's clock
// instead.

// Milliseconds of a clock that never jumps (CLOCK_MONOTONIC), for
// deadlines and timers.
int64_t MonotonicMilliseconds();

// What is left until `deadline_ms` (a moment of MonotonicMilliseconds()),
// as poll() takes it: 0 once the moment has passed, at most INT_MAX.
int MillisecondsUntil(int64_t deadline_ms);

// The minutes from minute of the day `from` to `to` (each 0..1439),
// counted forward across midnight: 0..1439. A visit is never a whole day
// long, so no more is needed.
inline int MinutesOfDayBetween(int from, int to) {
  return ((to - from) % 1440 + 1440) % 1440;
}

// The wall clock's local time of day; a leap second counts as second 59.
TimeOfDay LocalTimeOfDay();

// The wall clock's local date and time, "2026-12-25 21:30:05", for the
// sysop's log lines.
std::string LocalDateTimeText();

// The wall clock at its finest resolution, for seeding the deal.
uint64_t WallClockTicks();

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_CLOCK_H_
