#ifndef ZANTIVO_CONSOLE_SERVER_H_
#define ZANTIVO_CONSOLE_SERVER_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/screen_model.h"

namespace zantivo {

// Serves the local screen of a remote visit to the sysop's consoles
// (zantivo-console) on a UNIX socket, and takes the keys of the one console
// that types. While nobody is attached it costs one idle descriptor in the
// door's wait and no work at all.
class ConsoleServer {
 public:
  // Closes every connection and removes the socket, if it is still ours.
  virtual ~ConsoleServer() = default;

  // The one descriptor for the door's wait: readable when a console
  // connects, sends or can take more of the screen. Then call Serve.
  virtual int WaitDescriptor() = 0;
  // Accepts, reads and writes what is ready, never blocking.
  virtual void Serve() = 0;

  // Sends the attached consoles the rows and cursor changed since the last
  // call; nothing is compared or sent while none is attached.
  virtual void Publish() = 0;
  // Bells rung on the local screen, for the attached consoles to sound.
  virtual void Ring(int bells) = 0;
  // Sends what is still queued, waiting at most `milliseconds` for slow
  // consoles (the door is ending).
  virtual void Drain(int milliseconds) = 0;

  // Keys from the console that types, in order.
  virtual std::optional<LocalKey> ReadKey() = 0;
  virtual bool HasKeys() = 0;

  virtual void SetStatus(const VisitStatus& status) = 0;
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
// Null when there is no socket to offer: the visit goes on without a
// console, and `why` says why. `screen` must outlive the server.
std::unique_ptr<ConsoleServer> OpenConsoleServer(
    const std::string& path, const ScreenModel& screen,
    const ConsoleLimits& limits = {}, std::string* why = nullptr);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_SERVER_H_
