/*
 * Carries bytes between the door and a caller over two descriptors, which may be one and the same.
 * Output gathers in pending_ until Flush writes it; input is read in blocks and handed out byte by
 * byte. Two flags record a lost caller, input_ended_ and write_failed_, and neither is cleared
 * again: the first leaves sending possible, the second ends it.
 */
#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/caller_line.h"

namespace zantivo {
namespace {

class DescriptorLine : public CallerLine {
 public:
  DescriptorLine(int input, int output, bool raw_terminal, bool serial,
                 bool owned)
      : in_(input), out_(output), serial_(serial), owned_(owned) {
    // The old modes are kept only if they could be read, so a pipe or socket passes unchanged and
    // Restore has no modes to put back.
    if (raw_terminal && ::tcgetattr(in_, &saved_) == 0) {
      restore_terminal_ = true;
      struct termios raw = saved_;
      ::cfmakeraw(&raw);
      ::tcsetattr(in_, TCSANOW, &raw);
    }
  }
  ~DescriptorLine() override {
    Restore();
    if (owned_) {
      ::close(in_);
      // A descriptor used for both directions must be closed once; a second close could hit a
      // number reused meanwhile.
      if (out_ != in_) ::close(out_);
    }
  }

  void Send(std::string_view bytes) override {
    // A caller whose input has ended may still read: the farewell or the
    // lost-carrier message is attempted all the same.
    if (write_failed_) return;
    pending_.append(bytes);
    if (pending_.size() >= 8192) Flush();
  }

  void Flush() override {
    size_t done = 0;
    while (done < pending_.size() && !write_failed_) {
      ssize_t put = ::write(out_, pending_.data() + done, pending_.size() - done);
      if (put > 0) {
        done += static_cast<size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && errno == EAGAIN) {
        struct pollfd p = {out_, POLLOUT, 0};
        // Waits up to 5 s for room; after that the line counts as lost, and the door does not hang
        // on a caller who reads nothing.
        if (::poll(&p, 1, 5000) <= 0) write_failed_ = true;  // stuck peer
      } else {
        write_failed_ = true;  // EPIPE, EIO, ECONNRESET: the caller has gone
      }
    }
    pending_.clear();
  }

  bool CarrierPresent() override {
    if (input_ended_ || write_failed_) return false;
    int status = 0;
    // A device that reports no modem lines (a pseudo-terminal) keeps its
    // carrier.
    if (serial_ && ::ioctl(in_, TIOCMGET, &status) == 0 &&
        !(status & TIOCM_CAR)) {
      return false;
    }
    return true;
  }

  std::optional<uint8_t> Receive() override {
    // Fill runs only when the buffer is used up, so input_ended_ is never set while received bytes
    // still wait.
    if (next_ == received_.size() && !input_ended_) Fill();
    if (next_ == received_.size()) return std::nullopt;
    return static_cast<uint8_t>(received_[next_++]);
  }

  bool HasBufferedInput() override { return next_ < received_.size(); }
  int InputDescriptor() override { return in_; }

  void Restore() override {
    // What is queued goes out under the raw modes first. Clearing the flag below makes a later
    // call, such as the destructor's, leave the modes alone.
    Flush();
    if (restore_terminal_) {
      ::tcsetattr(in_, TCSADRAIN, &saved_);
      restore_terminal_ = false;
    }
  }

 private:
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
  struct termios saved_ = {};
  bool restore_terminal_ = false;
  bool input_ended_ = false;
  bool write_failed_ = false;
  std::string pending_;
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
