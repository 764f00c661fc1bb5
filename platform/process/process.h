#ifndef ZANTIVO_PLATFORM_PROCESS_PROCESS_H_
#define ZANTIVO_PLATFORM_PROCESS_PROCESS_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zantivo {

// What an open descriptor is, for telling the sysop which line a door
// would get. kDevice is a character device that is not a terminal, such
// as /dev/null.
enum class DescriptorKind { kClosed, kSocket, kTerminal, kPipe, kFile, kDevice };
DescriptorKind KindOfDescriptor(long fd);

// The folder holding this program's executable.
std::string ProgramFolder();

// True when `path` is a file this process may run / a folder it may
// create files in.
bool IsRunnable(const std::string& path);
bool IsWritableFolder(const std::string& path);

// How many seconds ago the file at `path` was last written (negative when
// its time is ahead of the clock); nothing when it cannot be read.
std::optional<long> SecondsSinceWritten(const std::string& path);

// Waits up to `seconds` for a line end (or the end of input) on
// descriptor `fd`, reading and dropping what comes before it. Returns at
// once when `fd` is not open.
void WaitForLineEnd(int fd, int seconds);

// Replaces this process with `program` (no arguments), run in `folder` with
// each of `environment` set (name, value), so the board sees the door's
// exit code and signals. Returns only when that fails, with the reason.
std::string ExecInFolder(
    const std::string& folder, const std::string& program,
    const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_PROCESS_PROCESS_H_
