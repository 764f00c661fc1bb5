#ifndef ZANTIVO_PLATFORM_POSIX_PLATFORM_H_
#define ZANTIVO_PLATFORM_POSIX_PLATFORM_H_

#include <memory>

#include "platform/platform.h"

namespace zantivo {

// The real platform: the caller's line chosen by ZANTIVO_LINE, the local
// console through curses (the visit's own terminal when local, else the
// terminal named by ZANTIVO_CONSOLE, or none), and the system clock.
// Installs handlers so that the stop signals (platform/stop_signals.h) end
// the visit at the next wait, and every call that could block lets them
// in; SIGPIPE and SIGXFSZ never kill the door.
std::unique_ptr<Platform> NewPosixPlatform();

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_POSIX_PLATFORM_H_
