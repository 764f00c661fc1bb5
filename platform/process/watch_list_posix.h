#ifndef ZANTIVO_PLATFORM_PROCESS_WATCH_LIST_POSIX_H_
#define ZANTIVO_PLATFORM_PROCESS_WATCH_LIST_POSIX_H_

#include <poll.h>

#include <cstdint>

#include "platform/process/stop_signals.h"

namespace zantivo {

// The descriptors one wait watches: the caller's line (input, and room
// for pending output), the sysop's keyboard and the remote sysop.
class WatchList {
 public:
  // Returns the entry's index, or -1 for a descriptor that cannot be
  // watched.
  int Add(int fd, short events) {
    if (fd < 0 || count_ == kMaxWatched) return -1;
    fds_[count_] = {fd, events, 0};
    return count_++;
  }
  // What woke entry `index` (0 for -1 or an entry that did not wake).
  short Woke(int index) const { return index >= 0 ? fds_[index].revents : 0; }
  // One poll with the stop signals let in; returns what it returns.
  int Wait(int64_t timeout_ms) {
    return PollLettingInStops(fds_, count_, timeout_ms);
  }

 private:
  static constexpr int kMaxWatched = 4;
  struct pollfd fds_[kMaxWatched];
  int count_ = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_PROCESS_WATCH_LIST_POSIX_H_
