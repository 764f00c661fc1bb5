#include "platform/line/output_deadline.h"

#include <algorithm>

namespace zantivo {

void OutputDeadline::SetStep(uint64_t bytes) {
  step_ = bytes;
  // A second past one step's time, so that a caller who takes nothing
  // falls short even with the step's credit below.
  const uint64_t step_ms = bytes * 1000 / kSlowestLineBytesPerSecond + 1000;
  window_ms_ = bytes == 0 ? kOutputWindowMilliseconds
                          : std::max<int64_t>(kOutputWindowMilliseconds,
                                              static_cast<int64_t>(step_ms));
}

OutputDeadline::Verdict OutputDeadline::Observe(int64_t now_ms,
                                                uint64_t taken,
                                                uint64_t outstanding) {
  if (lost_) return Verdict::kLost;
  few_ = outstanding <= kFewOutstandingBytes;
  if (outstanding == 0) {
    checkpoints_.clear();
    return Verdict::kIdle;
  }
  if (checkpoints_.empty() ||
      now_ms - checkpoints_.back().at_ms >= kOutputCheckpointMilliseconds) {
    checkpoints_.push_back({now_ms, taken});
  }
  while (checkpoints_.size() >= 2 &&
         now_ms - checkpoints_[1].at_ms >= window_ms_) {
    checkpoints_.pop_front();
  }
  const Checkpoint& start = checkpoints_.front();
  const int64_t elapsed = now_ms - start.at_ms;
  if (elapsed < window_ms_) return Verdict::kWaiting;
  // Judged by the time that really passed since the checkpoint: a look
  // that comes late asks for more, never for less.
  const uint64_t taken_since = taken > start.taken ? taken - start.taken : 0;
  // The count may lag what the caller really took by up to one step, and
  // so the caller is given that step: one who keeps the pace is never
  // judged gone, whatever moments the steps come at.
  if ((taken_since + step_) * 1000 <
      kSlowestLineBytesPerSecond * static_cast<uint64_t>(elapsed)) {
    lost_ = true;
    checkpoints_.clear();
    return Verdict::kLost;
  }
  return Verdict::kWaiting;
}

int64_t OutputDeadline::MillisecondsToVerdict(int64_t now_ms) const {
  if (lost_ || checkpoints_.empty()) return -1;
  int64_t next = checkpoints_.back().at_ms +
                 (few_ ? window_ms_ : kOutputCheckpointMilliseconds);
  // Once the first checkpoint is a whole window old, every look judges;
  // the next that can say more comes with the next checkpoint.
  const int64_t full = checkpoints_.front().at_ms + window_ms_;
  if (full > now_ms) next = std::min(next, full);
  return std::max<int64_t>(0, next - now_ms);
}

}  // namespace zantivo
