#include "platform/posix_platform.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/caller_line.h"
#include "platform/local_terminal.h"
#include "platform/screen_model.h"

namespace zantivo {
namespace {

volatile sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int signal_number) { g_stop_signal = signal_number; }

class PosixPlatform : public Platform {
 public:
  PosixPlatform() {
    signal(SIGPIPE, SIG_IGN);
    // The stop signals stay blocked except inside the kernel waits, so one
    // that arrives between a check and the wait still wakes it.
    sigset_t stop;
    sigemptyset(&stop);
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGHUP, SIGTERM, SIGINT}) {
      sigaction(s, &action, nullptr);
      sigaddset(&stop, s);
    }
    sigprocmask(SIG_BLOCK, &stop, &wait_mask_);
    sigdelset(&wait_mask_, SIGHUP);
    sigdelset(&wait_mask_, SIGTERM);
    sigdelset(&wait_mask_, SIGINT);
  }
  ~PosixPlatform() override { Shutdown(); }

  bool StartConsole(bool local_mode, int port_index) override {
    local_mode_ = local_mode;
    if (local_mode) {
      terminal_ = OpenStdioTerminal();
      return true;
    }
    const char* kind = std::getenv("ZANTIVO_LINE");
    line_ = OpenCallerLine(kind ? kind : "", port_index);
    if (!line_) return false;
    if (const char* console = std::getenv("ZANTIVO_CONSOLE")) {
      terminal_ = OpenTerminalDevice(console);
    }
    return true;
  }

  void SendToCaller(std::string_view bytes) override {
    if (line_) line_->Send(bytes);
  }

  bool CarrierPresent() override {
    return line_ && line_->CarrierPresent() && g_stop_signal == 0;
  }

  std::optional<uint8_t> ReceiveFromCaller(ReceivePath) override {
    // Both receive paths read the one line here.
    return line_ ? line_->Receive() : std::nullopt;
  }

  bool WaitForCallerByte(int max_milliseconds) override {
    if (!line_) return false;
    if (line_->HasBufferedInput()) return true;
    if (g_stop_signal != 0) return false;
    struct pollfd fd = {line_->InputDescriptor(), POLLIN, 0};
    const int ms = std::max(max_milliseconds, 0);
    struct timespec timeout = {ms / 1000, (ms % 1000) * 1000000L};
    // A hang-up counts as ready: the receive that follows finds nothing and
    // the next poll of the carrier sees it.
    return ppoll(&fd, 1, &timeout, &wait_mask_) > 0;
  }

  std::optional<LocalKey> ReadLocalKey() override {
    return terminal_ ? terminal_->ReadKey() : std::nullopt;
  }

  void SetLocalColours(int foreground, int background) override {
    screen_.SetColours(foreground, background);
  }

  void WriteLocal(std::string_view text) override {
    int bells = screen_.Write(text);
    if (terminal_) {
      for (int i = 0; i < bells; ++i) terminal_->Beep();
    }
  }

  void ScrollLocal(int left, int top, int right, int bottom, int lines,
                   uint8_t fill) override {
    screen_.ScrollUp(left, top, right, bottom, lines, fill);
  }

  void MoveLocalCursor(int column, int row) override {
    screen_.MoveCursor(column, row);
  }

  TimeOfDay Now() override {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    return {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
            static_cast<int>(now.tv_nsec / 1000000)};
  }

  uint64_t SeedTicks() override {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u +
           static_cast<uint64_t>(now.tv_nsec);
  }

  void Pause(int milliseconds) override {
    Show();
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += milliseconds / 1000;
    end.tv_nsec += (milliseconds % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
      ++end.tv_sec;
      end.tv_nsec -= 1000000000L;
    }
    // A stop signal cuts the pause short; the next wait ends the visit.
    while (g_stop_signal == 0) {
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      long long left_ns = (end.tv_sec - now.tv_sec) * 1000000000LL +
                          (end.tv_nsec - now.tv_nsec);
      if (left_ns <= 0) break;
      struct timespec left = {static_cast<time_t>(left_ns / 1000000000LL),
                              static_cast<long>(left_ns % 1000000000LL)};
      ppoll(nullptr, 0, &left, &wait_mask_);
    }
  }

  void WaitForInput(int max_milliseconds) override {
    Show();
    if (g_stop_signal != 0) return;
    // Input already read, or a hang-up the next poll must see.
    if (line_ && (line_->HasBufferedInput() || !line_->CarrierPresent())) {
      return;
    }
    struct pollfd fds[2];
    nfds_t count = 0;
    int terminal_index = -1;
    if (line_) {
      fds[count++] = {line_->InputDescriptor(), POLLIN, 0};
    }
    if (terminal_ && terminal_->InputDescriptor() >= 0) {
      terminal_index = static_cast<int>(count);
      fds[count++] = {terminal_->InputDescriptor(), POLLIN, 0};
    }
    // Just past the moment asked for, so the clock has reached it on return.
    const int timeout_ms = std::max(max_milliseconds, 0) + 2;
    struct timespec timeout = {timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
    int ready = ppoll(fds, count, &timeout, &wait_mask_);
    if (ready > 0 && terminal_index >= 0 &&
        (fds[terminal_index].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The sysop's terminal went away: stop listening to it.
      terminal_->Restore();
      terminal_.reset();
      terminal_gone_ = true;
    }
  }

  bool HangUpRequested() override {
    return g_stop_signal != 0 || (local_mode_ && terminal_gone_);
  }

  void Shutdown() override {
    if (line_) line_->Restore();
    if (terminal_) {
      Show();
      terminal_->Restore();
    }
  }

 private:
  // Sends what is gathered and brings the local screen up to date: the
  // caller and the sysop see everything before the door sleeps.
  void Show() {
    if (line_) line_->Flush();
    if (terminal_) terminal_->Render(screen_);
  }

  sigset_t wait_mask_;
  bool local_mode_ = false;
  bool terminal_gone_ = false;
  ScreenModel screen_;
  std::unique_ptr<CallerLine> line_;
  std::unique_ptr<LocalTerminal> terminal_;
};

}  // namespace

std::unique_ptr<Platform> NewPosixPlatform() {
  return std::make_unique<PosixPlatform>();
}

}  // namespace zantivo
