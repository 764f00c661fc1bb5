#include "platform/line/output_deadline.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

// Outstanding while a long listing waits for the caller.
constexpr uint64_t kListing = 1 << 20;

// A caller who takes `burst` bytes at once just after output begins to wait,
// then `per_second` bytes a second except in the first `pause_seconds` of
// every minute (XOFF while reading a page); output stays outstanding
// throughout. The line is looked at every `step_ms`. Returns when it was
// judged lost, or -1 within `horizon_ms`.
struct Reader {
  const char* label;
  uint64_t burst;
  uint64_t per_second;
  int pause_seconds;
  int64_t step_ms;
  int64_t expected_lost_ms;
  // The line shows the count only in whole steps of this many bytes.
  uint64_t step = 0;
};

int64_t LostAt(const Reader& reader, int64_t horizon_ms) {
  OutputDeadline deadline;
  deadline.SetStep(reader.step);
  for (int64_t t = 0; t <= horizon_ms; t += reader.step_ms) {
    const int64_t second = t / 1000;
    uint64_t taken = t > 0 ? reader.burst : 0;
    for (int64_t s = 0; s < second; ++s) {
      if (s % 60 >= reader.pause_seconds) taken += reader.per_second;
    }
    if (reader.step != 0) taken -= taken % reader.step;
    if (deadline.Observe(t, taken, kListing) == OutputDeadline::Verdict::kLost) {
      return t;
    }
  }
  return -1;
}

TEST(OutputDeadlineTest, CallersSlowerThanTheSlowestLineAreLost) {
  static const Reader kReaders[] = {
      // A peer whose kernel takes a byte per zero-window probe.
      {"takes a few bytes and nothing more", 3, 0, 0, 1000, 60000},
      {"takes nothing, looked at rarely", 0, 0, 0, 45000, 90000},
      // 600 bytes a minute; what the buffers on the way took at once counts
      // only for the minute it came in.
      {"600 bytes a minute after a burst", 4000, 10, 0, 1000, 65000},
      {"600 bytes a minute", 0, 10, 0, 1000, 60000},
      {"110 bit/s, 11 bytes a second", 0, 11, 0, 1000, -1},
      {"300 bit/s pausing 35 s a minute", 0, 30, 35, 1000, -1},
      {"300 bit/s pausing 40 s a minute", 0, 30, 40, 1000, 60000},
      {"2400 bit/s pausing 55 s a minute", 0, 240, 55, 5000, -1},
      {"a fast reader looked at once a minute", 0, 5000, 0, 60000, -1},
      // Counts that move in steps: a pseudo-terminal's 3.5 KiB buffers, a
      // TCP peer's window that opens again by 576 bytes or by 8 KiB.
      {"300 bit/s pausing 30 s a minute, 3.5 KiB steps", 0, 37, 30, 1000, -1, 3584},
      {"300 bit/s pausing 30 s a minute, 576-byte steps", 0, 37, 30, 1000, -1, 576},
      {"300 bit/s pausing 30 s a minute, 8 KiB steps", 0, 37, 30, 1000, -1, 8192},
      {"just above 110 bit/s, 8 KiB steps", 0, 12, 0, 1000, -1, 8192},
      {"takes nothing, 576-byte steps", 0, 0, 0, 1000, 60000, 576},
      {"takes nothing, 8 KiB steps", 0, 0, 0, 1000, 746000, 8192},
      {"600 bytes a minute, 3.5 KiB steps", 0, 10, 0, 1000, 327000, 3584},
      // One step more than it shows is still too little for the window.
      {"300 bytes a minute, 576-byte steps", 0, 5, 0, 1000, 60000, 576},
  };
  for (const Reader& reader : kReaders) {
    EXPECT_EQ(LostAt(reader, 60 * 60 * 1000), reader.expected_lost_ms)
        << reader.label;
  }
}

TEST(OutputDeadlineTest, TakingEverythingStartsTheCountAfresh) {
  OutputDeadline deadline;
  EXPECT_EQ(deadline.MillisecondsToVerdict(0), -1);
  EXPECT_EQ(deadline.Observe(0, 0, kListing), OutputDeadline::Verdict::kWaiting);
  EXPECT_EQ(deadline.MillisecondsToVerdict(0), 5000);
  EXPECT_EQ(deadline.Observe(57000, 0, kListing),
            OutputDeadline::Verdict::kWaiting);
  EXPECT_EQ(deadline.MillisecondsToVerdict(57000), 3000);  // the minute
  // A prompt of 50 bytes taken whole: nothing is outstanding any more.
  EXPECT_EQ(deadline.Observe(59000, 50, 0), OutputDeadline::Verdict::kIdle);
  EXPECT_EQ(deadline.MillisecondsToVerdict(59000), -1);
  // The next output waits from when it began, not from the first. A
  // prompt the caller has not read is looked at again at the minute.
  EXPECT_EQ(deadline.Observe(100000, 50, 60),
            OutputDeadline::Verdict::kWaiting);
  EXPECT_EQ(deadline.MillisecondsToVerdict(100000), 60000);
  EXPECT_EQ(deadline.Observe(159999, 50, 60),
            OutputDeadline::Verdict::kWaiting);
  EXPECT_EQ(deadline.Observe(160000, 50, 60), OutputDeadline::Verdict::kLost);
  // Lost is final, even once the output is let go.
  EXPECT_EQ(deadline.Observe(160001, 50, 0), OutputDeadline::Verdict::kLost);
  EXPECT_TRUE(deadline.lost());
  EXPECT_EQ(deadline.MillisecondsToVerdict(160001), -1);
}

TEST(OutputDeadlineTest, LookedAtWhenItAsksItJudgesInTimeAndRarely) {
  // A caller on a 2400 bit/s line reading half the time, then stopping.
  OutputDeadline deadline;
  int64_t now = 0;
  uint64_t taken = 0;
  int looks = 0;
  const int64_t stops_at = 10 * 60 * 1000;
  while (deadline.Observe(now, taken, kListing) != OutputDeadline::Verdict::kLost) {
    ++looks;
    const int64_t wait = deadline.MillisecondsToVerdict(now);
    ASSERT_GT(wait, 0) << "at " << now;
    const int64_t next = now + wait;
    for (int64_t t = now; t < next && t < stops_at; t += 1000) {
      if ((t / 1000) % 2 == 0) taken += 240;
    }
    now = next;
    ASSERT_LT(now, 20 * 60 * 1000);
  }
  // Gone within a minute and a checkpoint of the stop; the last seconds
  // of reading count towards that minute.
  EXPECT_GT(now, stops_at);
  EXPECT_LE(now, stops_at + kOutputWindowMilliseconds +
                     kOutputCheckpointMilliseconds);
  EXPECT_LE(looks, (now / kOutputCheckpointMilliseconds) + 2);
}

}  // namespace
}  // namespace zantivo
