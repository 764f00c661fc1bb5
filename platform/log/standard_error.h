#ifndef ZANTIVO_PLATFORM_LOG_STANDARD_ERROR_H_
#define ZANTIVO_PLATFORM_LOG_STANDARD_ERROR_H_

#include "platform/process/process.h"

namespace zantivo {

// What the log knows of standard error before it writes a line there.
struct StandardErrorFacts {
  DescriptorKind kind = DescriptorKind::kClosed;
  // The caller's descriptors are known: the line's kind was understood,
  // and it reaches the caller on descriptors the log was given.
  bool callers_known = false;
  // Standard error is one of the caller's descriptors, or the same file or
  // terminal as one.
  bool shares_a_callers = false;
  // No caller is on standard input and output at all (a launch refused
  // for that, as a board gives a door /dev/null for input): standard output
  // and error are then the board's, not the caller's.
  bool no_caller_here = false;
};

// True when a line for the sysop may go to standard error, because it
// cannot reach the caller. A file or a device such as /dev/null is the
// sysop's; a pipe may be copied into the caller's output by the board, a
// terminal may be the caller's unless it is known to be none of the
// caller's descriptors, and a socket is nobody's to read. Where it cannot
// be known, the answer is no: the log file and the system's log have it.
bool StandardErrorIsTheSysops(const StandardErrorFacts& facts);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LOG_STANDARD_ERROR_H_
