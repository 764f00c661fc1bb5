#ifndef ZANTIVO_PLATFORM_LINE_OUTPUT_DEADLINE_H_
#define ZANTIVO_PLATFORM_LINE_OUTPUT_DEADLINE_H_

#include <cstdint>
#include <deque>

namespace zantivo {

// The slowest line a caller can still be on carries 110 bit/s: about 11
// bytes a second. A caller who takes output slower than that is on no real
// line (a peer that stopped reading, one whose kernel takes a byte per
// zero-window probe) and holds the node for nothing.
inline constexpr uint64_t kSlowestLineBytesPerSecond = 11;

// Progress is judged over the last minute. A minute lets a caller on a
// real line stop the output (XOFF, scroll lock) to read a page: over half
// of every minute at 300 bit/s, 55 s at 2400 bit/s; and a peer that takes
// nothing at all is gone a minute after it stopped.
inline constexpr int64_t kOutputWindowMilliseconds = 60 * 1000;

// How often the count is noted while much output is outstanding, and so
// how late past the minute a verdict may come.
inline constexpr int64_t kOutputCheckpointMilliseconds = 5 * 1000;

// A prompt and what led to it are less than this. While no more is
// outstanding the count is noted only once a minute, so a door at a prompt
// that the caller has not read yet sleeps its minute.
inline constexpr uint64_t kFewOutstandingBytes = 4096;

// Decides when the caller is gone because output waits for them and they
// take it too slowly. Fed with a running count of the bytes the caller has
// taken and how much output is still on its way; reads no clock of its
// own.
//
// The line is lost once output has been outstanding for a whole window
// and the caller took less in that time than a 110 bit/s line carries in
// it (660 bytes a minute). The window is kOutputWindowMilliseconds, or
// longer on a line that shows the caller's progress only in steps (see
// SetStep). Whenever nothing is outstanding the caller has taken
// everything there was, and the count starts afresh.
class OutputDeadline {
 public:
  enum class Verdict {
    kIdle,     // nothing outstanding
    kWaiting,  // output outstanding, the caller keeps pace so far
    kLost,     // the caller fell behind the slowest line; final
  };

  // REQUIRES: `now_ms` and `taken` never go back between calls.
  Verdict Observe(int64_t now_ms, uint64_t taken, uint64_t outstanding);

  // Milliseconds from the last Observe at `now_ms` until it should be
  // called again, for the verdict to come in time; -1 when nothing is
  // outstanding or the line is lost already.
  int64_t MillisecondsToVerdict(int64_t now_ms) const;

  // The line shows what the caller took only in steps of up to `bytes`
  // (a pseudo-terminal's buffers, a TCP peer's window opening again): the
  // window is then a second longer than a 110 bit/s line takes to carry
  // one step, and the caller is credited with one step in every window,
  // so a caller above that pace is never judged gone and one who takes
  // nothing is gone after the window. 0, the default: the count is exact.
  // May change between calls (the line learns its step as it goes).
  void SetStep(uint64_t bytes);

  // The span over which the caller's pace is judged.
  int64_t window_ms() const { return window_ms_; }

  bool lost() const { return lost_; }

 private:
  int64_t window_ms_ = kOutputWindowMilliseconds;
  uint64_t step_ = 0;
  struct Checkpoint {
    int64_t at_ms;
    uint64_t taken;
  };
  bool lost_ = false;
  bool few_ = true;  // kFewOutstandingBytes or less at the last look
  // Noted every kOutputCheckpointMilliseconds since output began to wait;
  // the first is the latest one a whole window old, once there is one.
  std::deque<Checkpoint> checkpoints_;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_OUTPUT_DEADLINE_H_
