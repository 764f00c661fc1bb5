#ifndef ZANTIVO_CONSOLE_DOOR_CONSOLES_H_
#define ZANTIVO_CONSOLE_DOOR_CONSOLES_H_

#include <functional>
#include <memory>
#include <string>

#include "console/server.h"
#include "console/visit_status.h"
#include "platform/log/sysop_log.h"
#include "platform/remote_sysop.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {

// The sysop's consoles of one door, as main wires them: the platform opens
// them once a remote visit's line is open, the visit tells them its status.
// Destroying this closes every console and removes the socket.
class DoorConsoles : public VisitObserver {
 public:
  // Offers `screen` on console.sock in the working folder, or on
  // console.PID.sock when a live door's socket holds that name, so
  // each of several doors sharing a folder can be watched. Null when
  // neither can be offered; the log says why. The visits' list tells the
  // minute of the day from `minute_of_day`. Call once.
  RemoteSysop* Open(const ScreenModel& screen, SysopLog& log,
                    std::function<int()> minute_of_day);

  // Kept until the server opens, then handed on.
  void StatusChanged(const VisitStatus& status) override;

 private:
  VisitStatus status_;
  std::unique_ptr<ConsoleServer> server_;
};

// The socket a door of process `pid` offers when console.sock is taken.
std::string OwnConsoleSocketName(long pid);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_DOOR_CONSOLES_H_
