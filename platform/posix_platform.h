#ifndef ZANTIVO_PLATFORM_POSIX_PLATFORM_H_
#define ZANTIVO_PLATFORM_POSIX_PLATFORM_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/sysop_log_posix.h"

namespace zantivo {

// What the sysop chose in the door's environment.
struct PosixPlatformOptions {
  // ZANTIVO_LINE: the caller's line ("" for the default, stdio).
  std::string line;
  // ZANTIVO_CONSOLE: the sysop's terminal for a remote visit.
  std::optional<std::string> console_device;
  // TERM: the type of the local terminal; nothing when unset.
  std::optional<std::string> terminal_type;
  // ZANTIVO_LOG and ZANTIVO_NODE.
  SysopLogOptions log;
};

// The real platform: the caller's line chosen by `options.line`, the local
// console through curses (the visit's own terminal when local, else the
// terminal named by `options.console_device`, or none), the system clock
// and the sysop's log.
// Installs handlers so that the stop signals (platform/stop_signals.h) end
// the visit at the next wait, and every call that could block lets them
// in; SIGPIPE and SIGXFSZ never kill the door.
std::unique_ptr<Platform> NewPosixPlatform(PosixPlatformOptions options);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_POSIX_PLATFORM_H_
