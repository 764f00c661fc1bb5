#ifndef ZANTIVO_PLATFORM_PROCESS_H_
#define ZANTIVO_PLATFORM_PROCESS_H_

#include <string>

namespace zantivo {

// True when descriptor `fd` is open in this process and is a socket.
bool IsOpenSocket(long fd);

// The folder holding this program's executable.
std::string ProgramFolder();

// Replaces this process with `program` (no arguments), run in `folder` with
// ZANTIVO_LINE set to `line`, so the board sees the door's exit code and
// signals. Returns only when that fails, with the reason.
std::string ExecInFolder(const std::string& folder, const std::string& program,
                         const std::string& line);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_PROCESS_H_
