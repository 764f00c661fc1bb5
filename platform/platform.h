#ifndef ZANTIVO_PLATFORM_PLATFORM_H_
#define ZANTIVO_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/log/sysop_log.h"

namespace zantivo {

// A key from the sysop's keyboard: its character code (0 for function keys)
// and the PC scan code that tells F5 (63), F10 (68) and Esc (1) apart.
struct LocalKey {
  uint8_t character = 0;
  uint8_t scan_code = 0;
};

inline constexpr uint8_t kScanEsc = 1;
inline constexpr uint8_t kScanF5 = 63;
inline constexpr uint8_t kScanF10 = 68;

// The two ways the game can take a byte from the caller. Both read the same
// line here; which one the dialogue chose is kept visible to tests.
enum class ReceivePath { kSerialPort, kAuxDevice };

// Everything the door needs from the operating system. The dialogue receives
// one; main builds the POSIX one, tests a scripted fake.
class Platform {
 public:
  virtual ~Platform() = default;

  // Opens the local screen and, unless `local_mode`, the caller's line
  // (`port_index` 0..3 is the configured COM port). Before this only the
  // clock and the log may be used, so a door that ends during set-up leaves
  // the terminal untouched. Returns false when the caller's line cannot be
  // opened, or a local visit has no terminal; nothing has been sent then,
  // and the log says why.
  virtual bool OpenCallerAndScreen(bool local_mode, int port_index) = 0;

  // The door cannot start (set-up failed, or the line or terminal would
  // not open): tells the caller so in one neutral line (kCannotStartLine)
  // on the line as it is known before it is opened.
  virtual void TellCallerCannotStart() {}

  // The caller's line. Sent bytes may be gathered until the next wait.
  virtual void SendToCaller(std::string_view bytes) = 0;
  virtual bool CarrierPresent() = 0;
  virtual std::optional<uint8_t> ReceiveFromCaller(ReceivePath path) = 0;

  // Sleeps until a byte from the caller can be received, a hang-up or stop
  // signal arrives, or `max_milliseconds` pass; true when a byte can be
  // received now. Unlike WaitForInput it watches the caller's line only: it
  // tells a burst of bytes (an escape sequence) from a key typed later.
  // A platform that cannot tell says false, and each byte is a key.
  virtual bool WaitForCallerByte(int max_milliseconds) {
    (void)max_milliseconds;
    return false;
  }

  // The sysop's keyboard: the next key, if one waits.
  virtual std::optional<LocalKey> ReadLocalKey() = 0;

  // The local screen, 1-based, in the PC's colours.
  virtual void SetLocalColours(int foreground, int background) = 0;
  // Writes at the cursor; CR, LF, BS move the cursor and BEL rings.
  virtual void WriteLocal(std::string_view text) = 0;
  virtual void ScrollLocal(int left, int top, int right, int bottom,
                           int lines, uint8_t fill) = 0;
  virtual void MoveLocalCursor(int column, int row) = 0;

  // The clock. SeedTicks is the time of day at the clock's finest
  // resolution, for seeding the deal.
  virtual TimeOfDay Now() = 0;
  virtual uint64_t SeedTicks() = 0;
  virtual void Pause(int milliseconds) = 0;

  // Sleeps until input may be waiting on either side, a hang-up or signal
  // arrives, or `max_milliseconds` pass. May return early; callers poll.
  virtual void WaitForInput(int max_milliseconds) = 0;

  // How a wait that does not come back to a prompt by itself (room for
  // output to a slow caller, a pause, the farewell) tells that the
  // caller's time is over: `over` is asked in every such wait, and at the
  // start of every clock minute while one lasts. No visit is longer than
  // a day, whatever `over` says.
  virtual void SetTimeOverCheck(std::function<bool()> over) { (void)over; }
  // True once, after a wait found the caller's time over: what waited for
  // the caller was dropped, and nothing was sent since. The door then ends
  // the visit as time over; output goes out again from this call on.
  virtual bool TakeTimeOver() { return false; }

  // Between two tries of a lock that another program holds: sleeps at
  // most `max_milliseconds`, bringing the caller's screen and the sysop's
  // up to date, serving the consoles and watching the caller's line. False
  // when the wait should stop: the caller hung up, the sysop pressed F5
  // (kept for the door's next poll) or a stop signal came.
  virtual bool PauseForLock(int64_t max_milliseconds) {
    (void)max_milliseconds;
    return true;
  }
  // While set, a hang-up or F5 does not stop a wait for a lock (only its
  // bound and a stop signal do): a save books a hand already played, which
  // the ledger must keep however the visit ends.
  virtual void SetLockWaitMustFinish(bool must_finish) { (void)must_finish; }

  // True once the door has been told to stop (SIGHUP, SIGTERM, SIGINT) or
  // its own terminal went away.
  virtual bool HangUpRequested() = 0;

  // Once the caller's line is lost or a hang-up requested: how, for the
  // sysop's log ("carrier lost", "output deadline", "stop signal SIGTERM").
  virtual std::string LineLostBecause() { return "carrier lost"; }

  // The sysop's log, for everything the sysop must know. It never reaches
  // the caller's line.
  virtual SysopLog& Log() = 0;

  // Sends what is gathered and gives the terminal back as it was found.
  // Safe to call more than once.
  virtual void Shutdown() = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_PLATFORM_H_
