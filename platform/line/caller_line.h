#ifndef ZANTIVO_PLATFORM_LINE_CALLER_LINE_H_
#define ZANTIVO_PLATFORM_LINE_CALLER_LINE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace zantivo {

// The most output a line holds for a caller who does not take it. It is
// more than the door sends between two waits except for the Bank Balances
// listing, which then waits for the caller in steps of this size.
inline constexpr size_t kMaxPendingOutputBytes = 64 * 1024;

// What a line's owner makes of one wait for room to write (see
// SetOutputWait).
enum class RoomWait {
  kReady,   // the descriptor can take more
  kNotYet,  // the time passed, a stop signal came, or something else woke
  kGiveUp,  // stop waiting: the pending output is not wanted any more
};

// Sleeps at most `timeout_ms` until `output` can take more, serving
// meanwhile whatever else the owner watches. Stop signals are let in.
using OutputWait = std::function<RoomWait(int output, int64_t timeout_ms)>;

// One kind of connection to the caller. Output is gathered and written
// without blocking, when the line can take it; input is read in blocks and
// handed out a byte at a time.
class CallerLine {
 public:
  virtual ~CallerLine() = default;

  // Gathers bytes. When kMaxPendingOutputBytes are pending, waits (letting
  // stop signals in) until the caller takes some; what does not fit once
  // the line is lost, a stop signal came or the owner's wait gave up is
  // dropped.
  virtual void Send(std::string_view bytes) = 0;
  // How the line waits for room, in Send and in Restore; without one it
  // watches its own descriptor only. The owner's wait may serve others
  // (the sysop) and end the waiting with kGiveUp.
  virtual void SetOutputWait(OutputWait wait) = 0;
  // Lets go of output held here and not written yet.
  virtual void DiscardOutput() = 0;
  // Writes what the line takes now, without waiting; true when it took
  // some.
  virtual bool Flush() = 0;
  // False once the peer is gone: end of file, a hang-up, a reset, a lost
  // data-carrier-detect, a failed write, or output that the caller takes
  // slower than the slowest real line (platform/line/output_deadline.h).
  // Asks nothing of the output deadline: JudgeOutput brings it up to now.
  virtual bool CarrierPresent() = 0;
  // Tells the output deadline how far the caller has got, and lets it judge:
  // a caller who fell behind the slowest real line is gone from then on,
  // and what the line held for him is let go. Call it before asking
  // CarrierPresent.
  virtual void JudgeOutput() {}
  // Once CarrierPresent said false: why, for the sysop's log ("output
  // deadline", "carrier lost").
  virtual std::string LostBecause() { return "carrier lost"; }
  virtual std::optional<uint8_t> Receive() = 0;
  // Bytes already read and not handed out yet.
  virtual bool HasBufferedInput() = 0;
  // The descriptor to wait on for input.
  virtual int InputDescriptor() = 0;
  // While output is held here: the descriptor to wait on for room to
  // write it; otherwise -1.
  virtual int OutputDescriptor() = 0;
  // While output is on its way (held here or in the line's queue): the
  // milliseconds until the line wants CarrierPresent asked again, when the
  // output deadline next judges the caller; otherwise -1.
  virtual int64_t MillisecondsToOutputCheck() = 0;
  // Writes what is pending, waiting (through the owner's wait) until the
  // output deadline judges the caller gone, or not at all once a stop
  // signal came; on a terminal, then gives the other side a bounded time
  // to take it, unless the wait was given up; then gives the line's
  // settings back as they were found. Nothing is sent afterwards.
  virtual void Restore() = 0;
  // Lines that learn the caller's window (RLogin) call `listener` with its
  // rows and columns each time the caller's client tells it; others never.
  virtual void SetWindowListener(std::function<void(int rows, int columns)>) {}
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_CALLER_LINE_H_
