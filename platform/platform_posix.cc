#include "platform/platform_posix.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line/caller_line.h"
#include "platform/line/cannot_start.h"
#include "platform/line/line_kinds.h"
#include "platform/line/line_setting.h"
#include "platform/process/stop_signals.h"
#include "platform/process/watch_list_posix.h"
#include "platform/remote_sysop.h"
#include "platform/sysop_side_posix.h"
#include "platform/terminal/curses_terminal.h"
#include "platform/terminal/local_terminal.h"

namespace zantivo {
namespace {

// The descriptors a line of kind `line` reaches the caller on, as far as
// they are known before it is opened.
std::vector<int> DescriptorsOfLine(std::string_view line) {
  const std::optional<LineSetting> setting = ParseLineSetting(line);
  return setting ? CallerDescriptorsOf(*setting) : std::vector<int>{};
}

bool IsTerminal(int fd) { return fd >= 0 && ::isatty(fd); }

class PosixPlatform : public Platform {
 public:
  explicit PosixPlatform(PosixPlatformOptions options)
      : options_(std::move(options)), log_(options_.log) {
    InstallStopSignals();
    log_.SetCallerDescriptors(DescriptorsOfLine(options_.line));
  }
  ~PosixPlatform() override { Shutdown(); }

  bool OpenCallerAndScreen(bool local_mode, int port_index) override {
    local_mode_ = local_mode;
    return local_mode ? OpenLocalVisit() : OpenRemoteVisit(port_index);
  }

  void TellCallerCannotStart() override {
    SayCannotStart(local_mode_ ? STDOUT_FILENO : CallerOutputOf(options_.line));
  }

  void SendToCaller(std::string_view bytes) override {
    // Once the sysop pressed F5 while output waited, nothing more goes out
    // until the door has taken the key and says why the visit ends.
    if (!line_ || sysop_.interrupted() || time_over_) return;
    if (!output_wait_set_) {
      line_->SetOutputWait([this](int output, int64_t timeout_ms) {
        return WaitForRoom(output, timeout_ms);
      });
      output_wait_set_ = true;
    }
    line_->Send(bytes);
    // What the caller has not got yet is not wanted any more.
    if (sysop_.interrupted() || time_over_) line_->DiscardOutput();
  }

  bool CarrierPresent() override {
    // Whether the caller is there is asked of the line as it is now.
    if (line_) line_->JudgeOutput();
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

  std::optional<LocalKey> ReadLocalKey() override { return sysop_.ReadKey(); }

  void SetLocalColours(int foreground, int background) override {
    sysop_.screen().SetColours(foreground, background);
  }

  void WriteLocal(std::string_view text) override { sysop_.Write(text); }

  void ScrollLocal(int left, int top, int right, int bottom, int lines,
                   uint8_t fill) override {
    sysop_.screen().ScrollUp(left, top, right, bottom, lines, fill);
  }

  void MoveLocalCursor(int column, int row) override {
    sysop_.screen().MoveCursor(column, row);
  }

  TimeOfDay Now() override { return LocalTimeOfDay(); }

  uint64_t SeedTicks() override { return WallClockTicks(); }

  void Pause(int milliseconds) override {
    Show();
    // A stop signal cuts the pause short, and so does the sysop's F5; the
    // next wait or poll ends the visit. Other keys wait for the next poll.
    const int64_t end = MonotonicMilliseconds() + milliseconds;
    for (int64_t left = milliseconds;
         left > 0 && StopSignalReceived() == 0 && !sysop_.interrupted() &&
         !NoteTimeOver();
         left = end - MonotonicMilliseconds()) {
      Sleep(std::min(left, MillisecondsToNextMinute()), /*wake_on_input=*/false);
      sysop_.TakeKeys();
      sysop_.Show();
    }
  }

  bool PauseForLock(int64_t max_milliseconds) override {
    Show();
    WatchList watched;
    int input = -1;
    // A hang-up only: keys typed meanwhile wait for the next prompt. A
    // wait that must finish does not look: the caller may be gone.
    if (line_ && !lock_wait_must_finish_) {
      input = watched.Add(line_->InputDescriptor(), POLLRDHUP);
      line_->JudgeOutput();
    }
    SleepServingSysop(watched, max_milliseconds);
    sysop_.TakeKeys();
    if (StopSignalReceived() != 0) return false;
    if (lock_wait_must_finish_) return true;
    if (sysop_.interrupted()) return false;
    if (watched.Woke(input) & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) {
      return false;
    }
    return !line_ || line_->CarrierPresent();
  }

  void SetLockWaitMustFinish(bool must_finish) override {
    lock_wait_must_finish_ = must_finish;
  }

  void SetTimeOverCheck(std::function<bool()> over) override {
    time_over_check_ = std::move(over);
  }

  bool TakeTimeOver() override {
    if (!time_over_) return false;
    time_over_ = false;
    time_over_taken_ = true;
    return true;
  }

  void WaitForInput(int max_milliseconds) override {
    Show();
    if (StopSignalReceived() != 0) return;
    // Input already read, or a hang-up the next poll must see.
    if (line_ && line_->HasBufferedInput()) return;
    if (line_) {
      line_->JudgeOutput();
      if (!line_->CarrierPresent()) return;
    }
    // Keys from the remote sysop, or taken while output waited, not handed
    // out yet.
    if (sysop_.HasKeys()) return;
    // Just past the moment asked for, so the clock has reached it on return.
    Sleep(std::max(max_milliseconds, 0) + 2, /*wake_on_input=*/true);
  }

  bool HangUpRequested() override {
    return StopSignalReceived() != 0 || (local_mode_ && sysop_.terminal_gone());
  }

  std::string LineLostBecause() override {
    if (const int signal = StopSignalReceived(); signal != 0) {
      // On a terminal line SIGHUP is the hang-up: the kernel sends it when
      // the other end goes, and boards that relay a caller through a
      // pseudo-terminal send it when he does. The caller left; no sysop
      // stopped the door.
      if (signal == SIGHUP) {
        if (local_mode_ && IsTerminal(sysop_.TerminalInputDescriptor())) {
          return "local terminal gone";
        }
        if (!local_mode_ && line_ && IsTerminal(line_->InputDescriptor())) {
          return "carrier lost (SIGHUP)";
        }
      }
      const char* name = sigabbrev_np(signal);
      return "stop signal " +
             (name ? "SIG" + std::string(name) : std::to_string(signal));
    }
    if (local_mode_ && sysop_.terminal_gone()) return "local terminal gone";
    return line_ ? line_->LostBecause() : "carrier lost";
  }

  SysopLog& Log() override { return log_; }

  void Shutdown() override {
    if (line_) {
      // The farewell may wait for a slow caller: the sysop's screen and
      // consoles are served meanwhile, and F5 cuts it short.
      sysop_.Show();
      if (sysop_.interrupted()) line_->DiscardOutput();
      // The sysop who ended the visit wants the node back: a caller who
      // reads slowly gets a moment for the last words, not the deadline.
      if (sysop_.ended_visit() || time_over_taken_ || TimeIsOver()) {
        farewell_until_ms_ = MonotonicMilliseconds() + kSysopFarewellMs;
      }
      shutting_down_ = true;
      line_->Restore();
    }
    sysop_.Close(local_mode_);
  }

 private:
  // The sysop plays at the door's own terminal.
  bool OpenLocalVisit() {
    log_.SetCallerDescriptors({0, 1});
    Status status;
    std::unique_ptr<LocalTerminal> terminal =
        OpenStdioTerminal(options_.terminal_type, &status);
    if (!terminal) {
      log_.Write(status.Within("local visit: no terminal").ToString());
      return false;
    }
    sysop_.UseTerminal(std::move(terminal));
    return true;
  }

  // The caller's line, then the sysop's side.
  bool OpenRemoteVisit(int port_index) {
    visit_began_ms_ = MonotonicMilliseconds();
    if (!OpenLine(port_index)) return false;
    OpenSysopSide();
    return true;
  }

  // The caller's line; the log learns its descriptors, and each size of
  // the caller's window.
  bool OpenLine(int port_index) {
    Status status;
    line_ = OpenCallerLine(options_.line, port_index, &status);
    if (!line_) {
      const std::string setting =
          options_.line.empty() ? "(unset: stdio)" : options_.line;
      log_.Write(
          status.Within("caller's line ZANTIVO_LINE=" + setting).ToString());
      return false;
    }
    log_.SetCallerDescriptors(
        {line_->InputDescriptor(), line_->OutputDescriptor()});
    line_->SetWindowListener([this](int rows, int columns) {
      log_.Note("the caller's window: " + std::to_string(columns) +
                " columns, " + std::to_string(rows) + " rows");
    });
    return true;
  }

  // A remote visit's sysop: whoever watches from elsewhere, and the
  // terminal the sysop named (a visit without it goes on).
  void OpenSysopSide() {
    if (options_.open_remote_sysop) {
      sysop_.UseRemote(options_.open_remote_sysop(
          sysop_.screen(), log_, [this] { return Now().MinuteOfDay(); }));
    }
    if (!options_.screen_device) return;
    Status status;
    std::unique_ptr<LocalTerminal> terminal = OpenTerminalDevice(
        *options_.screen_device, options_.terminal_type, &status);
    if (!terminal) {
      const std::string setting =
          options_.screen_device_setting + "=" + *options_.screen_device;
      log_.Write(status.Within("local screen " + setting).ToString());
    }
    sysop_.UseTerminal(std::move(terminal));
  }

  // Sleeps at most `timeout_ms`, until a stop signal, room for pending
  // output (which is then written), the output deadline, a key or a
  // sysop's console (which is then served; the key is left for a poll), or with
  // `wake_on_input` input from the caller.
  void Sleep(int64_t timeout_ms, bool wake_on_input) {
    WatchList watched;
    int output = -1;
    if (line_) {
      // Input is only watched: the dialogue's next poll reads it.
      if (wake_on_input) watched.Add(line_->InputDescriptor(), POLLIN);
      output = watched.Add(line_->OutputDescriptor(), POLLOUT);
      const int64_t check = line_->MillisecondsToOutputCheck();
      if (check >= 0) timeout_ms = std::min(timeout_ms, check + 2);
    }
    if (SleepServingSysop(watched, timeout_ms) &&
        watched.Woke(output) != 0 && !line_->Flush()) {
      // Said ready and took nothing (a kernel short of memory): pause
      // rather than wake again at once.
      PollLettingInStops(nullptr, 0, 10);
    }
  }

  // Waits on `watched` and on the sysop's keyboard and the remote sysop,
  // serving the remote sysop and noting a terminal that went away. False
  // when nothing woke it.
  bool SleepServingSysop(WatchList& watched, int64_t timeout_ms) {
    const SysopSide::Watched sysop = sysop_.AddTo(watched);
    if (watched.Wait(timeout_ms) <= 0) return false;
    sysop_.Serve(watched, sysop);
    return true;
  }

  // The caller's line waits here for room when the door has more to say
  // than the line holds (a long listing to a slow reader), and at the
  // farewell. The sysop is served as in any wait: the consoles see the
  // screen, and F5 ends the waiting; other keys wait for the next prompt.
  RoomWait WaitForRoom(int output, int64_t timeout_ms) {
    if (sysop_.interrupted()) return RoomWait::kGiveUp;
    if (shutting_down_) {
      // The caller's time ran out during the farewell: a moment for the
      // last words, as after F5.
      if (farewell_until_ms_ < 0 && TimeIsOver()) {
        farewell_until_ms_ = MonotonicMilliseconds() + kSysopFarewellMs;
      }
    } else if (NoteTimeOver()) {
      return RoomWait::kGiveUp;
    }
    // The caller's time is looked at again when the next minute begins.
    timeout_ms = std::min(timeout_ms, MillisecondsToNextMinute());
    if (farewell_until_ms_ >= 0) {
      const int64_t left = farewell_until_ms_ - MonotonicMilliseconds();
      if (left <= 0) return RoomWait::kGiveUp;
      timeout_ms = std::min(timeout_ms, left);
    }
    sysop_.Show();
    WatchList watched;
    const int room = watched.Add(output, POLLOUT);
    SleepServingSysop(watched, timeout_ms);
    sysop_.TakeKeys();
    if (sysop_.interrupted()) return RoomWait::kGiveUp;
    return watched.Woke(room) != 0 ? RoomWait::kReady : RoomWait::kNotYet;
  }

  // The caller's minutes are over, or the visit is a day long.
  bool TimeIsOver() {
    if (visit_began_ms_ >= 0 &&
        MonotonicMilliseconds() - visit_began_ms_ >= kLongestVisitMs) {
      return true;
    }
    return time_over_check_ && time_over_check_();
  }

  // In a wait that does not come back to a prompt: once the time is over,
  // what waits for the caller is let go and nothing more is sent until
  // the door takes the news (TakeTimeOver). True from then on.
  bool NoteTimeOver() {
    if (time_over_) return true;
    if (time_over_taken_ || !line_ || !TimeIsOver()) return false;
    time_over_ = true;
    return true;
  }

  // Just past the start of the next clock minute, when the caller's time
  // can next run out.
  int64_t MillisecondsToNextMinute() {
    const TimeOfDay now = LocalTimeOfDay();
    return (60 - now.second) * 1000 - now.millisecond + 2;
  }

  // Writes what the caller's line takes now and brings the local screen up
  // to date: the caller and the sysop see everything before the door
  // sleeps.
  void Show() {
    if (line_) line_->Flush();
    sysop_.Show();
  }

  const PosixPlatformOptions options_;
  PosixSysopLog log_;
  // How long the farewell waits for the caller after the sysop's F5.
  static constexpr int64_t kSysopFarewellMs = 2000;
  static constexpr int64_t kLongestVisitMs = int64_t{24} * 60 * 60 * 1000;

  bool local_mode_ = false;
  bool output_wait_set_ = false;
  int64_t farewell_until_ms_ = -1;
  std::function<bool()> time_over_check_;
  int64_t visit_began_ms_ = -1;
  // A wait found the caller's time over: nothing goes out until the door
  // takes it (time_over_taken_ from then on).
  bool time_over_ = false;
  bool time_over_taken_ = false;
  bool shutting_down_ = false;
  bool lock_wait_must_finish_ = false;
  // Outlives the line, whose output waits serve it.
  SysopSide sysop_;
  std::unique_ptr<CallerLine> line_;
};

}  // namespace

std::unique_ptr<Platform> NewPosixPlatform(PosixPlatformOptions options) {
  return std::make_unique<PosixPlatform>(std::move(options));
}

}  // namespace zantivo
