#include <unistd.h>

#include "console/door_consoles.h"
#include "console/protocol.h"

namespace zantivo {

std::string OwnConsoleSocketName(long pid) {
  return "console." + std::to_string(pid) + ".sock";
}

RemoteSysop* DoorConsoles::Open(const ScreenModel& screen, SysopLog& log,
                                std::function<int()> minute_of_day) {
  Status why;
  bool taken = false;
  server_ = OpenConsoleServer(kConsoleSocketName, screen, {}, &why, &log,
                              &taken, minute_of_day);
  if (!server_ && taken) {
    // Another door in this folder offers console.sock: this one offers a
    // socket of its own beside it, which no other live door can hold.
    const std::string own = OwnConsoleSocketName(static_cast<long>(getpid()));
    server_ = OpenConsoleServer(own, screen, {}, &why, &log, nullptr,
                                std::move(minute_of_day));
    if (!server_) {
      log.Write(std::string("console socket ") + kConsoleSocketName +
                " is taken, and " + own + ": not offered: " + why.ToString());
      return nullptr;
    }
  }
  if (!server_) {
    log.Write(std::string("console socket ") + kConsoleSocketName +
              ": not offered: " + why.ToString());
    return nullptr;
  }
  server_->StatusChanged(status_);
  return server_.get();
}

void DoorConsoles::StatusChanged(const VisitStatus& status) {
  status_ = status;
  if (server_) server_->StatusChanged(status);
}

}  // namespace zantivo
