#include "platform/line/descriptor_line.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/clock.h"
#include "platform/line/caller_line.h"
#include "platform/line/output_deadline.h"
#include "platform/process/stop_signals.h"

namespace zantivo {
namespace {

// Pending output is written once this much is gathered, so that a long
// screen goes out in a few writes and not all at the next wait.
constexpr size_t kWriteBatchBytes = 8192;

// At the end of a visit on a terminal, how long the door waits for the
// other side to take what was sent. Some boards stop reading the moment
// the door exits, and the farewell would be cut. A serial line's queue is
// known: at 2400 bit/s the farewell takes under a second. A
// pseudo-terminal shows the door no queue at all, so there the reader is
// given a fixed moment, which costs a visit that ends normally half a
// second.
constexpr int64_t kTerminalDrainMilliseconds = 3000;
constexpr int64_t kPseudoTerminalLingerMilliseconds = 500;

// A pseudo-terminal takes more of the door's output only as its buffers
// empty, 3.5 KiB at a time (measured on Linux 6 and 7).
constexpr uint64_t kPseudoTerminalStepBytes = 4096;

// A UNIX socket counts what it holds in whole buffers, each as large as
// one write of the door's: the count moves by up to that much at once.
constexpr uint64_t kLocalSocketStepBytes = kMaxPendingOutputBytes;

// Unix 98 pseudo-terminal slaves have majors 136 to 143.
bool IsPseudoTerminal(const struct stat& info) {
  return S_ISCHR(info.st_mode) && major(info.st_rdev) >= 136 &&
         major(info.st_rdev) <= 143;
}

class DescriptorLine : public CallerLine {
 public:
  DescriptorLine(int input, int output, bool raw_terminal, bool serial,
                 bool owned)
      : in_(input), out_(output), serial_(serial), owned_(owned) {
    if (raw_terminal && ::tcgetattr(in_, &saved_) == 0) {
      struct termios raw = saved_;
      ::cfmakeraw(&raw);
      // A terminal that refuses raw mode (one already hung up) is left as
      // it is, and so has nothing to give back: the visit plays on what
      // it takes, and a hang-up ends it at the first poll.
      restore_terminal_ = ::tcsetattr(in_, TCSANOW, &raw) == 0;
    }
    struct stat info;
    if (::fstat(out_, &info) == 0) {
      out_is_socket_ = S_ISSOCK(info.st_mode);
      out_is_pipe_ = S_ISFIFO(info.st_mode);
      out_is_pty_ = IsPseudoTerminal(info);
    }
    out_is_terminal_ = ::isatty(out_) == 1;
    queue_visible_ = out_is_socket_ || out_is_pipe_ ||
                     (out_is_terminal_ && !out_is_pty_);
    if (out_is_pty_) deadline_.SetStep(kPseudoTerminalStepBytes);
    if (out_is_socket_) {
      out_is_tcp_ = TcpStep() > 0;
      if (!out_is_tcp_) deadline_.SetStep(kLocalSocketStepBytes);
    }
    // A socket is written with MSG_DONTWAIT. Anything else is made
    // non-blocking for the visit, and given back as it was: the board may
    // share the descriptor.
    if (!out_is_socket_) {
      const int flags = ::fcntl(out_, F_GETFL);
      if (flags >= 0 && !(flags & O_NONBLOCK) &&
          ::fcntl(out_, F_SETFL, flags | O_NONBLOCK) == 0) {
        saved_flags_ = flags;
      }
    }
  }
  ~DescriptorLine() override {
    Restore();
    if (owned_) {
      ::close(in_);
      if (out_ != in_) ::close(out_);
    }
  }

  void Send(std::string_view bytes) override {
    // A caller whose input has ended may still read: the farewell or the
    // lost-carrier message is attempted all the same.
    if (restored_ || write_failed_ || output_lost_) return;
    while (!bytes.empty()) {
      const size_t room = kMaxPendingOutputBytes - Pending();
      if (room == 0) {
        // Lost, failed, stopped or given up: the rest goes nowhere.
        if (!WriteWaiting(kMaxPendingOutputBytes - 1)) return;
        continue;
      }
      const size_t take = std::min(room, bytes.size());
      if (pending_.size() + take > pending_.capacity()) {
        // Sent bytes go first, so the buffer itself never grows past the
        // bound.
        pending_.erase(0, written_);
        written_ = 0;
        if (pending_.size() + take > pending_.capacity()) {
          pending_.reserve(kMaxPendingOutputBytes);
        }
      }
      pending_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
    }
    if (Pending() >= kWriteBatchBytes) Flush();
  }

  bool Flush() override {
    if (restored_ || write_failed_ || output_lost_) return false;
    const uint64_t before = written_total_;
    while (Pending() > 0) {
      const char* data = pending_.data() + written_;
      const size_t size = Pending();
      ssize_t put = out_is_socket_
                        ? ::send(out_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                        : ::write(out_, data, size);
      if (put > 0) {
        written_ += static_cast<size_t>(put);
        written_total_ += static_cast<uint64_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        break;
      } else {
        write_failed_ = true;  // EPIPE, EIO, ECONNRESET: the caller has gone
        Drop();
        return false;
      }
    }
    if (Pending() == 0) {
      pending_.clear();
      written_ = 0;
    }
    return written_total_ != before;
  }

  std::string LostBecause() override {
    if (output_lost_) return "output deadline";
    if (write_failed_) return "carrier lost (a write failed)";
    return "carrier lost";
  }

  bool CarrierPresent() override {
    if (input_ended_ || write_failed_ || output_lost_) return false;
    int status = 0;
    // A device that reports no modem lines (a pseudo-terminal) keeps its
    // carrier.
    if (serial_ && ::ioctl(in_, TIOCMGET, &status) == 0 &&
        !(status & TIOCM_CAR)) {
      return false;
    }
    return true;
  }

  // A line already gone needs no judging.
  void JudgeOutput() override {
    if (!input_ended_ && !write_failed_) JudgeDeadline();
  }

  std::optional<uint8_t> Receive() override {
    if (next_ == received_.size() && !input_ended_) Fill();
    if (next_ == received_.size()) return std::nullopt;
    return static_cast<uint8_t>(received_[next_++]);
  }

  bool HasBufferedInput() override { return next_ < received_.size(); }
  int InputDescriptor() override { return in_; }

  int OutputDescriptor() override { return Pending() > 0 ? out_ : -1; }

  int64_t MillisecondsToOutputCheck() override {
    Observe();
    return deadline_.MillisecondsToVerdict(MonotonicMilliseconds());
  }

  void SetOutputWait(OutputWait wait) override { wait_ = std::move(wait); }

  void DiscardOutput() override { Drop(); }

  void Restore() override {
    if (restored_) return;
    // After a stop signal the board wants the node back now: only what
    // the line takes at once goes out.
    bool sent = false;
    if (StopSignalReceived() == 0) {
      sent = WriteWaiting(0);
    } else {
      Flush();
    }
    if (sent && out_is_terminal_) {
      JudgeOutput();
      if (CarrierPresent()) DrainTerminal();
    }
    restored_ = true;
    Drop();
    if (restore_terminal_) {
      // TCSANOW: the queue has had its chance above, and a drain that the
      // other side never completes would hang here. A terminal that
      // refuses its settings now has gone away, and needs none.
      ::tcsetattr(in_, TCSANOW, &saved_);
      restore_terminal_ = false;
    }
    if (saved_flags_ >= 0) {
      ::fcntl(out_, F_SETFL, saved_flags_);
      saved_flags_ = -1;
    }
  }

 private:
  size_t Pending() const { return pending_.size() - written_; }

  // Lets go of pending output and its memory.
  void Drop() {
    pending_.clear();
    pending_.shrink_to_fit();
    written_ = 0;
  }

  // Bytes written that the other side has not taken yet: a socket's send
  // queue (which the kernel may grow to megabytes, so a whole listing can
  // sit there), what a pipe holds, a serial line's queue. A
  // pseudo-terminal reports none.
  uint64_t Queued() const {
    int queued = 0;
    if (::ioctl(out_, out_is_pipe_ ? FIONREAD : TIOCOUTQ, &queued) != 0 ||
        queued < 0) {
      return 0;
    }
    return static_cast<uint64_t>(queued);
  }

  // How far the count of a TCP line may lag what the caller read, or 0 on
  // another socket. The acknowledged bytes are the count, and the peer's
  // kernel acknowledges more only once its receive window opens again: by
  // a sixteenth of its buffer, an eighth of the largest window it offered
  // standing for that with room, as the buffer itself is not told; and
  // not before its free buffer, counted in memory rather than bytes, holds
  // a segment (as large as the window, on a small one), which takes up to
  // two segments read (measured: 1,152 bytes at a time on a 576-byte
  // window).
  uint64_t TcpStep() {
    struct tcp_info info = {};
    socklen_t size = sizeof info;
    if (::getsockopt(out_, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    uint64_t segment = std::max<uint64_t>(info.tcpi_snd_mss, 536);
    // An older kernel does not say the window: a segment or 8 KiB.
    if (size < offsetof(struct tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
      return std::max<uint64_t>(segment, 8192);
    }
    largest_window_ = std::max<uint64_t>(largest_window_, info.tcpi_snd_wnd);
    if (largest_window_ == 0) return segment;
    return std::max(2 * std::min(segment, largest_window_), largest_window_ / 8);
  }

  // Tells the deadline how much the caller has taken and whether output
  // is still on its way (held here or queued). Progress is the caller
  // taking bytes; where the queue cannot be seen (a pseudo-terminal), the
  // line taking more of ours is all there is.
  void Observe() {
    if (out_is_tcp_) deadline_.SetStep(TcpStep());
    const uint64_t queued = Queued();
    const uint64_t taken =
        !queue_visible_ ? written_total_
        : written_total_ > queued ? written_total_ - queued
                                  : 0;
    deadline_.Observe(MonotonicMilliseconds(), taken, Pending() + queued);
  }

  // Once the caller fell behind the slowest real line, the line is lost
  // and what it held is let go.
  void JudgeDeadline() {
    if (output_lost_) return;
    Observe();
    if (deadline_.lost()) {
      output_lost_ = true;
      Drop();
    }
  }

  // Writes until at most `keep` bytes are pending; false when it stopped
  // first: the line is lost, a stop signal came or the owner's wait gave
  // up.
  bool WriteWaiting(size_t keep) {
    bool woke = false;
    for (;;) {
      const bool took = Flush();
      if (Pending() <= keep) return true;
      if (write_failed_ || restored_) return false;
      JudgeDeadline();
      if (output_lost_ || StopSignalReceived() != 0) return false;
      if (woke && !took) {
        // Said ready and took nothing (a kernel short of memory): pause
        // rather than spin.
        PollLettingInStops(nullptr, 0, 10);
      }
      // Just past the verdict's moment, so the deadline has reached it.
      const int64_t timeout = MillisecondsToOutputCheck() + 2;
      RoomWait result = RoomWait::kNotYet;
      if (wait_) {
        result = wait_(out_, timeout);
      } else {
        struct pollfd p = {out_, POLLOUT, 0};
        if (PollLettingInStops(&p, 1, timeout) > 0) result = RoomWait::kReady;
      }
      if (result == RoomWait::kGiveUp) return false;
      woke = result == RoomWait::kReady;
    }
  }

  // Gives the other side of a terminal time to take what was sent.
  void DrainTerminal() {
    const int64_t start = MonotonicMilliseconds();
    if (out_is_pty_) {
      // Ends early when the other side closes (POLLHUP).
      struct pollfd p = {out_, 0, 0};
      int64_t left = kPseudoTerminalLingerMilliseconds;
      while (left > 0 && PollLettingInStops(&p, 1, left) == 0 &&
             StopSignalReceived() == 0) {
        left = start + kPseudoTerminalLingerMilliseconds -
               MonotonicMilliseconds();
      }
      return;
    }
    int queued = 0;
    while (::ioctl(out_, TIOCOUTQ, &queued) == 0 && queued > 0 &&
           StopSignalReceived() == 0 &&
           MonotonicMilliseconds() - start < kTerminalDrainMilliseconds) {
      PollLettingInStops(nullptr, 0, 20);
    }
  }

  // Reads what is waiting, without blocking; notes a hang-up.
  void Fill() {
    struct pollfd p = {in_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    if (p.revents & POLLNVAL) {
      input_ended_ = true;
      return;
    }
    char buffer[512];
    ssize_t got = ::read(in_, buffer, sizeof buffer);
    if (got > 0) {
      received_.assign(buffer, static_cast<size_t>(got));
      next_ = 0;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      input_ended_ = true;  // end of file, EIO of a hung-up terminal, a reset
    }
  }

  int in_;
  int out_;
  bool serial_;
  bool owned_;
  bool out_is_socket_ = false;
  bool out_is_pipe_ = false;
  bool out_is_pty_ = false;
  bool out_is_terminal_ = false;
  bool queue_visible_ = false;
  bool out_is_tcp_ = false;
  uint64_t largest_window_ = 0;  // the largest a TCP peer offered
  int saved_flags_ = -1;
  struct termios saved_ = {};
  bool restore_terminal_ = false;
  bool restored_ = false;
  bool input_ended_ = false;
  bool write_failed_ = false;
  bool output_lost_ = false;
  // pending_[written_..] is still to go.
  std::string pending_;
  size_t written_ = 0;
  uint64_t written_total_ = 0;
  OutputDeadline deadline_;
  OutputWait wait_;
  std::string received_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<CallerLine> NewDescriptorLine(int input, int output,
                                              bool raw_terminal, bool serial,
                                              bool owned) {
  return std::make_unique<DescriptorLine>(input, output, raw_terminal, serial,
                                          owned);
}

}  // namespace zantivo
