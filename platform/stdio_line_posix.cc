#include <errno.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "platform/caller_line.h"

namespace zantivo {
namespace {

class StdioLine : public CallerLine {
 public:
  StdioLine() {
    if (::tcgetattr(kIn, &saved_) == 0) {
      is_terminal_ = true;
      struct termios raw = saved_;
      ::cfmakeraw(&raw);
      ::tcsetattr(kIn, TCSANOW, &raw);
    }
  }
  ~StdioLine() override { Restore(); }

  void Send(std::string_view bytes) override {
    // A caller whose input has ended may still read: the farewell or the
    // lost-carrier message is attempted all the same.
    if (write_failed_) return;
    out_.append(bytes);
    if (out_.size() >= 8192) Flush();
  }

  void Flush() override {
    size_t done = 0;
    while (done < out_.size() && !write_failed_) {
      ssize_t put = ::write(kOut, out_.data() + done, out_.size() - done);
      if (put > 0) {
        done += static_cast<size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && errno == EAGAIN) {
        struct pollfd p = {kOut, POLLOUT, 0};
        ::poll(&p, 1, 1000);
      } else {
        // EPIPE, EIO, ECONNRESET: the caller has gone.
        write_failed_ = true;
      }
    }
    out_.clear();
  }

  bool CarrierPresent() override { return !lost_ && !write_failed_; }

  std::optional<uint8_t> Receive() override {
    if (next_ == in_.size() && !lost_) Fill();
    if (next_ == in_.size()) return std::nullopt;
    return static_cast<uint8_t>(in_[next_++]);
  }

  bool HasBufferedInput() override { return next_ < in_.size(); }
  int InputDescriptor() override { return kIn; }

  void Restore() override {
    Flush();
    if (is_terminal_) {
      ::tcsetattr(kIn, TCSADRAIN, &saved_);
      is_terminal_ = false;
    }
  }

 private:
  static constexpr int kIn = 0;
  static constexpr int kOut = 1;

  // Reads what is waiting, without blocking; notes a hang-up.
  void Fill() {
    struct pollfd p = {kIn, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    if (p.revents & POLLNVAL) {
      lost_ = true;
      return;
    }
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
    char buffer[512];
    ssize_t got = ::read(kIn, buffer, sizeof buffer);
    if (got > 0) {
      in_.assign(buffer, static_cast<size_t>(got));
      next_ = 0;
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      lost_ = true;  // end of file, EIO of a hung-up terminal, a reset
    }
  }

  struct termios saved_ = {};
  bool is_terminal_ = false;
  bool lost_ = false;          // input ended or hung up
  bool write_failed_ = false;
  std::string out_;
  std::string in_;
  size_t next_ = 0;
};

}  // namespace

std::unique_ptr<CallerLine> OpenStdioLine() {
  return std::make_unique<StdioLine>();
}

}  // namespace zantivo
