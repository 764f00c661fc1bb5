#ifndef ZANTIVO_PLATFORM_PLATFORM_POSIX_H_
#define ZANTIVO_PLATFORM_PLATFORM_POSIX_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/log/sysop_log_posix.h"
#include "platform/platform.h"
#include "platform/remote_sysop.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {

// What the sysop chose in the door's environment.
struct PosixPlatformOptions {
  // ZANTIVO_LINE: the caller's line ("" for the default, stdio).
  std::string line;
  // ZANTIVO_SCREEN: the sysop's terminal for a remote visit, and the
  // setting it came from, for the log.
  std::optional<std::string> screen_device;
  std::string screen_device_setting = "ZANTIVO_SCREEN";
  // TERM: the type of the local terminal; nothing when unset.
  std::optional<std::string> terminal_type;
  // ZANTIVO_LOG and ZANTIVO_NODE.
  SysopLogOptions log;
  // Called once a remote visit's caller's line is open, with the local
  // screen to serve and the log: the sysop watching from elsewhere, served
  // in every wait from then until Shutdown, or null for none. What it
  // returns must outlive Shutdown; the platform never deletes it.
  // `minute_of_day` is the platform's clock (Now), which the status bar
  // reads too.
  std::function<RemoteSysop*(const ScreenModel& screen, SysopLog& log,
                             std::function<int()> minute_of_day)>
      open_remote_sysop;
};

// The real platform: the caller's line chosen by `options.line`, the local
// screen through curses (the visit's own terminal when local, else the
// terminal named by `options.screen_device`, or none), the system clock
// and the sysop's log.
// Installs handlers so that the stop signals (platform/process/stop_signals.h) end
// the visit at the next wait, and every call that could block lets them
// in; SIGPIPE and SIGXFSZ never kill the door.
std::unique_ptr<Platform> NewPosixPlatform(PosixPlatformOptions options);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_PLATFORM_POSIX_H_
