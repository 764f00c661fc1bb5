#include "platform/platform_posix.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/line/caller_line.h"
#include "platform/line/cannot_start.h"
#include "platform/line/line_kinds.h"
#include "platform/line/line_setting.h"
#include "platform/process/stop_signals.h"
#include "platform/remote_sysop.h"
#include "platform/terminal/curses_terminal.h"
#include "platform/terminal/local_terminal.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {
namespace {

// The descriptors one wait watches: the caller's line (input, and room
// for pending output), the sysop's keyboard and the remote sysop.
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

// The descriptors a line of kind `line` reaches the caller on, as far as
// they are known before it is opened.
std::vector<int> DescriptorsOfLine(std::string_view line) {
  const std::optional<LineSetting> setting = ParseLineSetting(line);
  return setting ? CallerDescriptorsOf(*setting) : std::vector<int>{};
}

bool IsTerminal(int fd) { return fd >= 0 && ::isatty(fd); }

// The dialogue window's rows from its first written one to its last, as
// plain lines (what curses shows as blanks stays blank).
std::string LastWords(const ScreenModel& screen) {
  constexpr int kDialogueRows = 22;
  std::vector<std::string> rows;
  for (int row = 1; row <= kDialogueRows; ++row) {
    std::string text = screen.RowText(row);
    for (char& c : text) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte > 126) c = ' ';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  size_t first = 0;
  while (first < rows.size() && rows[first].empty()) ++first;
  size_t last = rows.size();
  while (last > first && rows[last - 1].empty()) --last;
  std::string words;
  for (size_t i = first; i < last; ++i) words += rows[i] + "\n";
  return words;
}

// Writes `text` to a terminal, waiting a moment at most for room.
void WriteToTerminal(int fd, std::string_view text) {
  while (!text.empty()) {
    struct pollfd room = {fd, POLLOUT, 0};
    if (::poll(&room, 1, 1000) != 1 || (room.revents & POLLOUT) == 0) return;
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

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
    Status status;
    if (local_mode) {
      // The sysop plays at the door's own terminal.
      log_.SetCallerDescriptors({0, 1});
      terminal_ = OpenStdioTerminal(options_.terminal_type, &status);
      if (!terminal_) {
        log_.Write(status.Within("local visit: no terminal").ToString());
      }
      return terminal_ != nullptr;
    }
    visit_began_ms_ = MonotonicMilliseconds();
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
      log_.Note("the caller's window: " + std::to_string(columns) + " columns, " +
                std::to_string(rows) + " rows");
    });
    // The sysop may watch a remote visit from elsewhere.
    if (options_.open_remote_sysop) {
      remote_ = options_.open_remote_sysop(
          screen_, log_, [this] { return Now().MinuteOfDay(); });
    }
    if (options_.screen_device) {
      terminal_ = OpenTerminalDevice(*options_.screen_device,
                                     options_.terminal_type, &status);
      if (!terminal_) {
        const std::string setting =
            options_.screen_device_setting + "=" + *options_.screen_device;
        log_.Write(status.Within("local screen " + setting).ToString());
      }
    }
    return true;
  }

  void TellCallerCannotStart() override {
    SayCannotStart(local_mode_ ? STDOUT_FILENO : CallerOutputOf(options_.line));
  }

  void SendToCaller(std::string_view bytes) override {
    // Once the sysop pressed F5 while output waited, nothing more goes out
    // until the door has taken the key and says why the visit ends.
    if (!line_ || sysop_interrupt_ || time_over_) return;
    if (!output_wait_set_) {
      line_->SetOutputWait([this](int output, int64_t timeout_ms) {
        return WaitForRoom(output, timeout_ms);
      });
      output_wait_set_ = true;
    }
    line_->Send(bytes);
    // What the caller has not got yet is not wanted any more.
    if (sysop_interrupt_ || time_over_) line_->DiscardOutput();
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

  std::optional<LocalKey> ReadLocalKey() override {
    if (!held_keys_.empty()) {
      const LocalKey key = held_keys_.front();
      held_keys_.pop_front();
      // The F5 that stopped the output is the door's now.
      if (held_keys_.empty()) sysop_interrupt_ = false;
      return Handed(key);
    }
    std::optional<LocalKey> key = ReadDeviceKey();
    return key ? Handed(*key) : key;
  }

  // A key from the sysop's terminal, else from the remote sysop.
  std::optional<LocalKey> ReadDeviceKey() {
    if (terminal_) {
      if (std::optional<LocalKey> key = terminal_->ReadKey()) return key;
    }
    return remote_ ? remote_->ReadKey() : std::nullopt;
  }

  void SetLocalColours(int foreground, int background) override {
    screen_.SetColours(foreground, background);
  }

  void WriteLocal(std::string_view text) override {
    int bells = screen_.Write(text);
    if (terminal_) {
      for (int i = 0; i < bells; ++i) terminal_->Beep();
    }
    if (remote_) remote_->Ring(bells);
  }

  void ScrollLocal(int left, int top, int right, int bottom, int lines,
                   uint8_t fill) override {
    screen_.ScrollUp(left, top, right, bottom, lines, fill);
  }

  void MoveLocalCursor(int column, int row) override {
    screen_.MoveCursor(column, row);
  }

  TimeOfDay Now() override { return LocalTimeOfDay(); }

  uint64_t SeedTicks() override { return WallClockTicks(); }

  void Pause(int milliseconds) override {
    Show();
    // A stop signal cuts the pause short, and so does the sysop's F5; the
    // next wait or poll ends the visit. Other keys wait for the next poll.
    const int64_t end = MonotonicMilliseconds() + milliseconds;
    for (int64_t left = milliseconds;
         left > 0 && StopSignalReceived() == 0 && !sysop_interrupt_ &&
         !NoteTimeOver();
         left = end - MonotonicMilliseconds()) {
      Sleep(std::min(left, MillisecondsToNextMinute()), /*wake_on_input=*/false);
      TakeSysopKeys();
      ShowSysop();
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
    TakeSysopKeys();
    if (StopSignalReceived() != 0) return false;
    if (lock_wait_must_finish_) return true;
    if (sysop_interrupt_) return false;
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
    if (!held_keys_.empty()) return;
    if (remote_ && remote_->HasKeys()) return;
    // Just past the moment asked for, so the clock has reached it on return.
    Sleep(std::max(max_milliseconds, 0) + 2, /*wake_on_input=*/true);
  }

  bool HangUpRequested() override {
    return StopSignalReceived() != 0 || (local_mode_ && terminal_gone_);
  }

  std::string LineLostBecause() override {
    if (const int signal = StopSignalReceived(); signal != 0) {
      // On a terminal line SIGHUP is the hang-up: the kernel sends it when
      // the other end goes, and boards that relay a caller through a
      // pseudo-terminal send it when he does. The caller left; no sysop
      // stopped the door.
      if (signal == SIGHUP) {
        if (local_mode_ && terminal_ &&
            IsTerminal(terminal_->InputDescriptor())) {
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
    if (local_mode_ && terminal_gone_) return "local terminal gone";
    return line_ ? line_->LostBecause() : "carrier lost";
  }

  SysopLog& Log() override { return log_; }

  void Shutdown() override {
    if (line_) {
      // The farewell may wait for a slow caller: the sysop's screen and
      // consoles are served meanwhile, and F5 cuts it short.
      ShowSysop();
      if (sysop_interrupt_) line_->DiscardOutput();
      // The sysop who ended the visit wants the node back: a caller who
      // reads slowly gets a moment for the last words, not the deadline.
      if (sysop_ended_visit_ || time_over_taken_ || TimeIsOver()) {
        farewell_until_ms_ = MonotonicMilliseconds() + kSysopFarewellMs;
      }
      shutting_down_ = true;
      line_->Restore();
    }
    if (terminal_) {
      terminal_->Render(screen_);
      terminal_->Restore();
      // The restore takes the door's screen away; the sysop at a local
      // visit finds its last words ("farewell", "Sysop Interrupt...") again
      // on the terminal's own screen, at once, with no pause holding the
      // node.
      if (local_mode_) WriteToTerminal(STDOUT_FILENO, LastWords(screen_));
      terminal_.reset();
    }
    if (remote_) {
      // The remote sysop sees the visit's last words; then it is its
      // owner's to close.
      remote_->Publish();
      remote_->Drain(500);
      remote_ = nullptr;
    }
  }

 private:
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
    const int keys =
        terminal_ ? watched.Add(terminal_->InputDescriptor(), POLLIN) : -1;
    const int remote =
        remote_ ? watched.Add(remote_->WaitDescriptor(), POLLIN) : -1;
    if (watched.Wait(timeout_ms) <= 0) return false;
    if (watched.Woke(remote) != 0) remote_->Serve();
    if (watched.Woke(keys) & (POLLHUP | POLLERR | POLLNVAL)) {
      // The sysop's terminal went away: stop listening to it.
      terminal_->Restore();
      terminal_.reset();
      terminal_gone_ = true;
    }
    return true;
  }

  // The caller's line waits here for room when the door has more to say
  // than the line holds (a long listing to a slow reader), and at the
  // farewell. The sysop is served as in any wait: the consoles see the
  // screen, and F5 ends the waiting; other keys wait for the next prompt.
  RoomWait WaitForRoom(int output, int64_t timeout_ms) {
    if (sysop_interrupt_) return RoomWait::kGiveUp;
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
    ShowSysop();
    WatchList watched;
    const int room = watched.Add(output, POLLOUT);
    SleepServingSysop(watched, timeout_ms);
    TakeSysopKeys();
    if (sysop_interrupt_) return RoomWait::kGiveUp;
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

  // Reads the sysop's keys while the door is not polling for them (output
  // waits, the title): F5 is kept alone, for the door's next poll to end
  // the visit with, and stops the output; the others are kept in order for
  // the next prompt, as a PC's keyboard buffer would, up to its size.
  void TakeSysopKeys() {
    while (!sysop_interrupt_) {
      std::optional<LocalKey> key = ReadDeviceKey();
      if (!key) return;
      if (key->scan_code == kScanF5) {
        held_keys_.assign(1, *key);
        sysop_interrupt_ = true;
      } else if (held_keys_.size() < kHeldKeys) {
        held_keys_.push_back(*key);
      }
    }
  }

  // A key on its way to the door: F5 always ends the visit there.
  LocalKey Handed(LocalKey key) {
    if (key.scan_code == kScanF5) sysop_ended_visit_ = true;
    return key;
  }

  // Brings the sysop's terminal and the remote sysop up to date.
  void ShowSysop() {
    if (terminal_) terminal_->Render(screen_);
    if (remote_) remote_->Publish();
  }

  // Writes what the caller's line takes now and brings the local screen up
  // to date: the caller and the sysop see everything before the door
  // sleeps.
  void Show() {
    if (line_) line_->Flush();
    ShowSysop();
  }

  const PosixPlatformOptions options_;
  PosixSysopLog log_;
  // A PC's keyboard buffer holds 15 keys.
  static constexpr size_t kHeldKeys = 15;
  // How long the farewell waits for the caller after the sysop's F5.
  static constexpr int64_t kSysopFarewellMs = 2000;
  static constexpr int64_t kLongestVisitMs = int64_t{24} * 60 * 60 * 1000;

  bool local_mode_ = false;
  bool terminal_gone_ = false;
  bool output_wait_set_ = false;
  // F5 came while the door was not polling: output stops until the door
  // takes the key from held_keys_.
  bool sysop_interrupt_ = false;
  std::deque<LocalKey> held_keys_;
  bool sysop_ended_visit_ = false;  // the door was handed an F5
  int64_t farewell_until_ms_ = -1;
  std::function<bool()> time_over_check_;
  int64_t visit_began_ms_ = -1;
  // A wait found the caller's time over: nothing goes out until the door
  // takes it (time_over_taken_ from then on).
  bool time_over_ = false;
  bool time_over_taken_ = false;
  bool shutting_down_ = false;
  bool lock_wait_must_finish_ = false;
  ScreenModel screen_;
  std::unique_ptr<CallerLine> line_;
  std::unique_ptr<LocalTerminal> terminal_;
  RemoteSysop* remote_ = nullptr;  // owned by whoever opened it
};

}  // namespace

std::unique_ptr<Platform> NewPosixPlatform(PosixPlatformOptions options) {
  return std::make_unique<PosixPlatform>(std::move(options));
}

}  // namespace zantivo
