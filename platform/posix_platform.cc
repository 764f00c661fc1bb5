#include "platform/posix_platform.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/caller_line.h"
#include "platform/console_protocol.h"
#include "platform/console_server.h"
#include "platform/local_terminal.h"
#include "platform/screen_model.h"
#include "platform/stop_signals.h"

// The clock's seconds count past 2038 only with a 64-bit time_t, which a
// 32-bit build gets from _TIME_BITS=64.
static_assert(sizeof(time_t) == 8, "time_t must have 64 bits");

namespace zantivo {
namespace {

// The descriptors one wait watches: the caller's line (input, and room
// for pending output), the sysop's keyboard and the sysop's consoles.
class WatchList {
 public:
  // Returns the entry's index, or -1 for a descriptor that cannot be
  // watched.
  int Add(int fd, short events) {
    if (fd < 0 || count_ == kMaxWatched) return -1;
    fds_[count_] = {fd, events, 0};
    return count_++;
  }
  // What woke entry `index` (0 for -1 or an entry that did not wake).
  short Woke(int index) const { return index >= 0 ? fds_[index].revents : 0; }
  int Wait(int64_t timeout_ms) {
    return PollLettingInStops(fds_, count_, timeout_ms);
  }

 private:
  static constexpr int kMaxWatched = 4;
  struct pollfd fds_[kMaxWatched];
  int count_ = 0;
};

class PosixPlatform : public Platform {
 public:
  PosixPlatform() { InstallStopSignals(); }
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
    // The sysop attaches to a remote visit with zantivo-console.
    console_server_ = OpenConsoleServer(kConsoleSocketName, screen_);
    if (const char* console = std::getenv("ZANTIVO_CONSOLE")) {
      terminal_ = OpenTerminalDevice(console);
    }
    return true;
  }

  void SendToCaller(std::string_view bytes) override {
    if (line_) line_->Send(bytes);
  }

  bool CarrierPresent() override {
    return line_ && line_->CarrierPresent() && StopSignalReceived() == 0;
  }

  std::optional<uint8_t> ReceiveFromCaller(ReceivePath) override {
    // Both receive paths read the one line here.
    return line_ ? line_->Receive() : std::nullopt;
  }

  bool WaitForCallerByte(int max_milliseconds) override {
    if (!line_) return false;
    if (line_->HasBufferedInput()) return true;
    if (StopSignalReceived() != 0) return false;
    // What the caller typed before the Esc is echoed before the door waits
    // to see whether a sequence follows.
    Show();
    struct pollfd fd = {line_->InputDescriptor(), POLLIN, 0};
    // A hang-up counts as ready: the receive that follows finds nothing and
    // the next poll of the carrier sees it.
    return PollLettingInStops(&fd, 1, std::max(max_milliseconds, 0)) > 0;
  }

  std::optional<LocalKey> ReadLocalKey() override {
    if (terminal_) {
      if (std::optional<LocalKey> key = terminal_->ReadKey()) return key;
    }
    return console_server_ ? console_server_->ReadKey() : std::nullopt;
  }

  void SetLocalColours(int foreground, int background) override {
    screen_.SetColours(foreground, background);
  }

  void WriteLocal(std::string_view text) override {
    int bells = screen_.Write(text);
    if (terminal_) {
      for (int i = 0; i < bells; ++i) terminal_->Beep();
    }
    if (console_server_) console_server_->Ring(bells);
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
    // A stop signal cuts the pause short; the next wait ends the visit.
    const int64_t end = MonotonicMilliseconds() + milliseconds;
    for (int64_t left = milliseconds;
         left > 0 && StopSignalReceived() == 0;
         left = end - MonotonicMilliseconds()) {
      Sleep(left, /*wake_on_input=*/false);
    }
  }

  void WaitForInput(int max_milliseconds) override {
    Show();
    if (StopSignalReceived() != 0) return;
    // Input already read, or a hang-up the next poll must see.
    if (line_ && (line_->HasBufferedInput() || !line_->CarrierPresent())) {
      return;
    }
    // Keys from the console that types, not handed out yet.
    if (console_server_ && console_server_->HasKeys()) return;
    // Just past the moment asked for, so the clock has reached it on return.
    Sleep(std::max(max_milliseconds, 0) + 2, /*wake_on_input=*/true);
  }

  bool HangUpRequested() override {
    return StopSignalReceived() != 0 || (local_mode_ && terminal_gone_);
  }

  void PublishVisitStatus(const VisitStatus& status) override {
    if (console_server_) console_server_->SetStatus(status);
  }

  void Shutdown() override {
    // The sysop's screen first: the line may wait for a slow caller.
    if (terminal_) {
      terminal_->Render(screen_);
      terminal_->Restore();
    }
    if (console_server_) {
      // The consoles see the visit's last words, then the socket goes.
      console_server_->Publish();
      console_server_->Drain(500);
      console_server_.reset();
    }
    if (line_) line_->Restore();
  }

 private:
  // Sleeps at most `timeout_ms`, until a stop signal, room for pending
  // output (which is then written), the output deadline, or with
  // `wake_on_input` input on either side.
  void Sleep(int64_t timeout_ms, bool wake_on_input) {
    WatchList watched;
    int output = -1, keys = -1, consoles = -1;
    if (line_) {
      // Input is only watched: the console's next poll reads it.
      if (wake_on_input) watched.Add(line_->InputDescriptor(), POLLIN);
      output = watched.Add(line_->OutputDescriptor(), POLLOUT);
      const int64_t check = line_->MillisecondsToOutputCheck();
      if (check >= 0) timeout_ms = std::min(timeout_ms, check + 2);
    }
    if (wake_on_input && terminal_) {
      keys = watched.Add(terminal_->InputDescriptor(), POLLIN);
    }
    if (wake_on_input && console_server_) {
      consoles = watched.Add(console_server_->WaitDescriptor(), POLLIN);
    }
    if (watched.Wait(timeout_ms) <= 0) return;
    if (watched.Woke(output) != 0 && !line_->Flush()) {
      // Said ready and took nothing (a kernel short of memory): pause
      // rather than wake again at once.
      PollLettingInStops(nullptr, 0, 10);
    }
    if (watched.Woke(consoles) != 0) console_server_->Serve();
    if (watched.Woke(keys) & (POLLHUP | POLLERR | POLLNVAL)) {
      // The sysop's terminal went away: stop listening to it.
      terminal_->Restore();
      terminal_.reset();
      terminal_gone_ = true;
    }
  }

  // Writes what the caller's line takes now and brings the local screen up
  // to date: the caller and the sysop see everything before the door
  // sleeps.
  void Show() {
    if (line_) line_->Flush();
    if (terminal_) terminal_->Render(screen_);
    if (console_server_) console_server_->Publish();
  }

  bool local_mode_ = false;
  bool terminal_gone_ = false;
  ScreenModel screen_;
  std::unique_ptr<CallerLine> line_;
  std::unique_ptr<LocalTerminal> terminal_;
  std::unique_ptr<ConsoleServer> console_server_;
};

}  // namespace

std::unique_ptr<Platform> NewPosixPlatform() {
  return std::make_unique<PosixPlatform>();
}

}  // namespace zantivo
