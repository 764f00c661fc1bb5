#ifndef ZANTIVO_PLATFORM_LINE_CANNOT_START_H_
#define ZANTIVO_PLATFORM_LINE_CANNOT_START_H_

#include <string_view>

namespace zantivo {

// What the caller is told when the door cannot start: no path and no
// cause, which are the sysop's (the log has them), so it may go wherever
// the caller might be.
inline constexpr std::string_view kCannotStartLine =
    "The game cannot start now; the sysop has been told.\r\n";

// The descriptor the caller reads on a line of kind `line` (ZANTIVO_LINE)
// before it is opened: N for socket:N when N is an open socket, else
// standard output: the caller's for standard I/O and telnet, and where the
// caller cannot be known (a kind the door would open itself, one it does
// not know) the likeliest place, since the line above may be read by
// anyone.
int CallerOutputOf(std::string_view line);

// Writes kCannotStartLine on `fd`, waiting a moment at most for room; what
// does not go is dropped.
void SayCannotStart(int fd);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_CANNOT_START_H_
