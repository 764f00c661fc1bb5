#ifndef ZANTIVO_PLATFORM_CONSOLE_SERVER_H_
#define ZANTIVO_PLATFORM_CONSOLE_SERVER_H_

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

// Listens on `path`, created mode 0600; only this user or root may attach.
// A stale socket left there by a door that was killed is replaced; a live
// one, or anything that is not a socket, is left alone. Null when there is
// no socket to offer: the visit goes on without a console. `screen` must
// outlive the server. `why` says why there is none.
std::unique_ptr<ConsoleServer> OpenConsoleServer(const std::string& path,
                                                 const ScreenModel& screen,
                                                 std::string* why = nullptr);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_CONSOLE_SERVER_H_
