/*
 * Decides whether a caller takes output fast enough, from checkpoints pairing a time with the
 * total bytes taken so far. Observe compares the present total with a checkpoint at least one
 * window old; until one exists the verdict is to wait. Having nothing outstanding forgets all
 * checkpoints, but a lost verdict is final.
 */
#include "platform/output_deadline.h"

#include <algorithm>

namespace zantivo {

OutputDeadline::Verdict OutputDeadline::Observe(int64_t now_ms,
                                                uint64_t taken,
                                                bool outstanding) {
  if (lost_) return Verdict::kLost;
  if (!outstanding) {
    checkpoints_.clear();
    return Verdict::kIdle;
  }
  if (checkpoints_.empty() ||
      now_ms - checkpoints_.back().at_ms >= kOutputCheckpointMilliseconds) {
    checkpoints_.push_back({now_ms, taken});
  }
  // Drops the front only while the next one is also a full window old, so the front stays the
  // latest usable start.
  while (checkpoints_.size() >= 2 &&
         now_ms - checkpoints_[1].at_ms >= kOutputWindowMilliseconds) {
    checkpoints_.pop_front();
  }
  const Checkpoint& start = checkpoints_.front();
  const int64_t elapsed = now_ms - start.at_ms;
  if (elapsed < kOutputWindowMilliseconds) return Verdict::kWaiting;
  // Judged by the time that really passed since the checkpoint: a look
  // that comes late asks for more, never for less.
  if ((taken - start.taken) * 1000 <
      kSlowestLineBytesPerSecond * static_cast<uint64_t>(elapsed)) {
    lost_ = true;
    checkpoints_.clear();
    return Verdict::kLost;
  }
  return Verdict::kWaiting;
}

// Gives -1 when no look is due, and 0 when one is overdue.
int64_t OutputDeadline::MillisecondsToVerdict(int64_t now_ms) const {
  if (lost_ || checkpoints_.empty()) return -1;
  const int64_t next =
      std::min(checkpoints_.back().at_ms + kOutputCheckpointMilliseconds,
               checkpoints_.front().at_ms + kOutputWindowMilliseconds);
  return std::max<int64_t>(0, next - now_ms);
}

}  // namespace zantivo
