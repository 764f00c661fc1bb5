#ifndef ZANTIVO_PLATFORM_REMOTE_SYSOP_H_
#define ZANTIVO_PLATFORM_REMOTE_SYSOP_H_

#include <optional>

#include "platform/platform.h"

namespace zantivo {

// The sysop somewhere other than the local terminal: something that is
// shown the local screen and hands back the keys typed there as the local
// keyboard's (the sysop's consoles). The platform serves it in every wait,
// so it must never block.
class RemoteSysop {
 public:
  virtual ~RemoteSysop() = default;

  // One descriptor for the platform's wait: readable when there is work.
  // Then the platform calls Serve.
  virtual int WaitDescriptor() = 0;
  // Does what is ready, never blocking.
  virtual void Serve() = 0;

  // The local screen has changed (or may have): show it.
  virtual void Publish() = 0;
  // Bells rung on the local screen.
  virtual void Ring(int bells) = 0;
  // The door is ending: sends what is still queued, waiting at most
  // `milliseconds`.
  virtual void Drain(int milliseconds) = 0;

  // The keys typed, in order.
  virtual std::optional<LocalKey> ReadKey() = 0;
  virtual bool HasKeys() = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_REMOTE_SYSOP_H_
