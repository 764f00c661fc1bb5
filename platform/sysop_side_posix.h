#ifndef ZANTIVO_PLATFORM_SYSOP_SIDE_POSIX_H_
#define ZANTIVO_PLATFORM_SYSOP_SIDE_POSIX_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "platform/process/watch_list_posix.h"
#include "platform/remote_sysop.h"
#include "platform/terminal/local_terminal.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {

// The sysop's side of a visit: the local screen, the terminal that shows
// it (if any), the remote sysop watching from elsewhere (if any) and the
// keyboard buffer that holds their keys while the door is not polling.
// The platform serves it in every wait.
class SysopSide {
 public:
  // The screen every terminal and remote sysop shows. It lives as long as
  // this object.
  ScreenModel& screen() { return screen_; }

  // The terminal showing the screen; Close gives it back.
  void UseTerminal(std::unique_ptr<LocalTerminal> terminal);
  // The remote sysop, owned by whoever opened it; null for none. Served
  // until Close.
  void UseRemote(RemoteSysop* remote);
  // The terminal's key descriptor, or -1 without one.
  int TerminalInputDescriptor();
  // The terminal hung up in a wait (it is closed from then on).
  bool terminal_gone() const { return terminal_gone_; }

  // Writes at the screen's cursor; its bells ring on the terminal and at
  // the remote sysop.
  void Write(std::string_view text);
  // Brings the terminal and the remote sysop up to date.
  void Show();

  // The door's poll: a held key first, then the terminal's, then the
  // remote sysop's. Handing out F5 marks the visit ended by the sysop.
  std::optional<LocalKey> ReadKey();
  // Reads the keys while the door is not polling for them (output waits,
  // the title): F5 is kept alone, for the door's next poll to end the
  // visit with, and interrupts the output until then; the others are kept
  // in order for the next prompt, as a PC's keyboard buffer would, up to
  // its size.
  void TakeKeys();
  // Keys held or waiting at the remote sysop, not handed out yet.
  bool HasKeys();
  // F5 was taken while the door was not polling, and not handed out yet:
  // nothing more goes to the caller meanwhile.
  bool interrupted() const { return interrupted_; }
  // The door was handed an F5.
  bool ended_visit() const { return ended_visit_; }

  // Where AddTo put the sysop's descriptors in a wait's list.
  struct Watched {
    int keys = -1;
    int remote = -1;
  };
  // Adds the terminal's keys and the remote sysop to `watched`.
  Watched AddTo(WatchList& watched);
  // After a poll over `watched` that woke: serves the remote sysop, and
  // closes a terminal that went away. Keys are left for TakeKeys or the
  // door's poll.
  void Serve(const WatchList& watched, Watched sysop);

  // The visit is over: the terminal shows the screen one last time and is
  // given back, and at a `local_mode` visit the dialogue's last words are
  // written again on the terminal's own screen; the remote sysop sees
  // them and is sent what it still has queued. Safe to call more than
  // once.
  void Close(bool local_mode);

 private:
  // A key from the terminal, else from the remote sysop.
  std::optional<LocalKey> ReadDeviceKey();
  // A key on its way to the door: F5 always ends the visit there.
  LocalKey Handed(LocalKey key);

  // A PC's keyboard buffer holds 15 keys.
  static constexpr size_t kHeldKeys = 15;

  ScreenModel screen_;
  std::unique_ptr<LocalTerminal> terminal_;
  RemoteSysop* remote_ = nullptr;
  bool terminal_gone_ = false;
  // F5 came while the door was not polling: output stops until the door
  // takes the key from held_keys_.
  bool interrupted_ = false;
  std::deque<LocalKey> held_keys_;
  bool ended_visit_ = false;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_SYSOP_SIDE_POSIX_H_
