/*
 * Reads the system clocks: the monotonic one for waits and deadlines, which a change of the date
 * or time cannot disturb, and the realtime one for text, times of day and ticks.
 */
#include <time.h>

#include <algorithm>
#include <climits>

#include "platform/clock.h"

// The clock's seconds count past 2038 only with a 64-bit time_t, which a
// 32-bit build gets from _TIME_BITS=64.
static_assert(sizeof(time_t) == 8, "time_t must have 64 bits");

namespace zantivo {

int64_t MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int MillisecondsUntil(int64_t deadline_ms) {
  // A deadline already past gives 0, and one further off than INT_MAX milliseconds, about 24.8
  // days, gives INT_MAX, so the narrowing cast keeps its value.
  return static_cast<int>(std::clamp<int64_t>(
      deadline_ms - MonotonicMilliseconds(), 0, INT_MAX));
}

std::string LocalDateTimeText() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  char text[32];
  ::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

TimeOfDay LocalTimeOfDay() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  // tm_sec reaches 60 in a leap second, so it is held at 59.
  return {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
          static_cast<int>(now.tv_nsec / 1000000)};
}

uint64_t WallClockTicks() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace zantivo
