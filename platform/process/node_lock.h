#ifndef ZANTIVO_PLATFORM_PROCESS_NODE_LOCK_H_
#define ZANTIVO_PLATFORM_PROCESS_NODE_LOCK_H_

#include <optional>
#include <string>

#include "platform/status.h"

namespace zantivo {

// The node lock: a door playing in a node folder holds an exclusive flock
// on FOLDER/door.lock for its whole life. The launcher takes it on a
// descriptor that is not close-on-exec, so the door inherits it and the
// lock ends when the door ends, however it ends (SIGKILL included).

// The lock file's name in a node folder.
inline constexpr char kNodeLockFile[] = "door.lock";

// Takes the lock of the node folder `folder` (door.lock made 0644 if
// missing, never through a symbolic link) and writes this process's pid
// into it, followed by `note` when it is not empty ("1234 board=ABC").
// Returns a descriptor >= 0 to keep open across exec, or -1 with *busy
// true when a live door holds it, or -1 with `*status` saying why the lock
// file cannot be opened or locked.
int TakeNodeLock(const std::string& folder, bool* busy, Status* status);
int TakeNodeLock(const std::string& folder, const std::string& note,
                 bool* busy, Status* status);

// True when a live door holds the lock of `folder` (tries and lets go: a
// launcher taking the lock at that very moment finds it busy).
bool NodeIsLive(const std::string& folder);

// What the holder wrote into `folder`'s door.lock: its pid, and its note
// ("" when none). Nothing when the file holds no pid. The file outlives
// its door: ask NodeIsLive whether the pid is still the holder's.
struct NodeLockHolder {
  long pid = 0;
  std::string note;
};
std::optional<NodeLockHolder> ReadNodeLockHolder(const std::string& folder);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_PROCESS_NODE_LOCK_H_
