#ifndef ZANTIVO_PLATFORM_FILES_FILE_SYSTEM_POSIX_H_
#define ZANTIVO_PLATFORM_FILES_FILE_SYSTEM_POSIX_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/files/file_system.h"

namespace zantivo {

// The real files, with open-file-description locks. It holds no state, so
// one instance serves the whole process. A lock another process holds is
// waited for until it is let go or a stop signal comes.
FileSystem& PosixFileSystem();

// How a lock that another process holds is waited for.
struct LockWait {
  // Sleeps at most `milliseconds` between two tries, serving whatever the
  // owner watches meanwhile; false to stop waiting (the caller has gone).
  std::function<bool(int64_t milliseconds)> pause;
  // The longest wait for one lock; then the lock fails, naming its holder
  // where the system tells it. Negative: no bound.
  int64_t give_up_after_ms = -1;
};

// The real files as above, their locks waited for as `wait` says.
// REQUIRES: every file it opens is closed before it is destroyed.
std::unique_ptr<FileSystem> NewPosixFileSystem(LockWait wait);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_FILE_SYSTEM_POSIX_H_
