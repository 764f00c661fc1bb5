#ifndef ZANTIVO_CONSOLE_SERVER_H_
#define ZANTIVO_CONSOLE_SERVER_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/visit_status.h"
#include "platform/log/sysop_log.h"
#include "platform/remote_sysop.h"
#include "platform/status.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {

// Serves the local screen of a remote visit to the sysop's consoles
// (zantivo-console) on a UNIX socket, and takes the keys of the one console
// that types: to the platform it is the remote sysop, served in every wait.
// While nobody is attached it costs one idle descriptor in the door's wait
// and no work at all.
//
// RemoteSysop, as the consoles see it: Publish sends the attached consoles
// the rows and cursor changed since the last call (nothing is compared or
// sent while none is attached); Ring sends the bells with the next rows;
// Drain sends what is still queued, waiting at most its milliseconds for
// slow consoles; ReadKey gives the keys of the console that types.
//
// VisitObserver: the status it answers a console's list with.
class ConsoleServer : public RemoteSysop, public VisitObserver {
 public:
  // Closes every connection and removes the socket, if it is still ours.
  ~ConsoleServer() override = default;

  // Where the consoles reach it.
  virtual const std::string& path() const = 0;
};

// How much the consoles may take of the door. A door uses the defaults;
// tests make them small.
struct ConsoleLimits {
  // Connections at once, watchers and listers included. When all are
  // taken, the oldest connection that has not attached is closed to make
  // room, so only attached consoles can fill them: connections that never
  // attach cannot keep the sysop out.
  size_t connections = 16;
  // Bytes a console may send that do not yet make a whole frame; more
  // closes its connection.
  size_t input = 4096;
  // Screen bytes queued for a console that takes nothing; more drops it,
  // so a stopped console cannot make the door hold the visit in memory.
  size_t backlog = 1 << 20;
  // A connection that has not attached within this is closed (a lister
  // has had its answer long before).
  int attach_ms = 3000;
};

// Listens on `path`, created mode 0600; only this user or root may attach.
// A path too long for a socket's address is bound through a descriptor of
// its folder. A stale socket left there by a door that was killed is
// replaced; a live one, or anything that is not a socket, is left alone.
// Whether it is stale, its removal and the bind are done holding an flock
// on console.sock.lock in the socket's folder (left in place, as the next
// door may be holding it), so two doors starting at once never take each
// other's socket. Null when
// there is no socket to offer: the visit goes on without a console, and
// `status` says why; `*taken` (when given) is set when a live door's socket
// holds `path`. `screen` must outlive the
// server. A console refused for its protocol version is noted in `log`.
// The visits' list tells the minute of the day from `minute_of_day`, the
// clock the door's status bar reads (the wall clock when not given).
std::unique_ptr<ConsoleServer> OpenConsoleServer(
    const std::string& path, const ScreenModel& screen,
    const ConsoleLimits& limits = {}, Status* status = nullptr,
    SysopLog* log = nullptr, bool* taken = nullptr,
    std::function<int()> minute_of_day = {});

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_SERVER_H_
