#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "console/attached_console.h"
#include "console/connection.h"
#include "console/protocol.h"
#include "platform/clock.h"
#include "platform/process/stop_signals.h"
#include "platform/terminal/curses_terminal.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {
namespace {

// SIGHUP (the terminal went away), SIGTERM and SIGINT leave the console;
// they are let in only while it sleeps in Wait, so none is lost between a
// check and the wait. SIGPIPE is ignored: a door gone is an end of stream.
class LeaveSignals {
 public:
  LeaveSignals() { InstallStopSignals(kSignals); }

  bool Received() const { return StopSignalReceived() != 0; }

  // Waits at most `wait_ms` (negative: no limit) with the signals let in.
  int Wait(struct pollfd* fds, nfds_t count, int64_t wait_ms) {
    return PollLettingInStops(fds, static_cast<int>(count), wait_ms);
  }

 private:
  static constexpr int kSignals[] = {SIGHUP, SIGTERM, SIGINT};
};

// What the console adds to the door's screen: a note on row 23, which the
// door keeps blank, and only while the door's row 23 is blank.
constexpr uint8_t kNoteColours = MakeAttribute(0, 3);  // black on cyan
constexpr int64_t kTypistNoteMs = 5000;

void Compose(const ScreenModel& door, const std::string& note,
             ScreenModel& shown) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      shown.SetCell(column, row, door.at(column, row));
    }
  }
  if (!note.empty() &&
      door.RowText(23) == std::string(ScreenModel::kColumns, ' ')) {
    const int first = ScreenModel::kColumns - static_cast<int>(note.size());
    for (size_t i = 0; i < note.size(); ++i) {
      shown.SetCell(first + static_cast<int>(i), 23, {note[i], kNoteColours});
    }
  }
  shown.MoveCursor(door.cursor_column(), door.cursor_row());
}

// One attached session: the door's screen as last sent, drawn in this
// terminal, and the sysop's keys passed back while this console types.
class AttachedConsole {
 public:
  AttachedConsole(std::unique_ptr<ConsoleConnection> door,
                  std::unique_ptr<LocalTerminal> terminal, std::string path,
                  std::string name)
      : door_(std::move(door)),
        terminal_(std::move(terminal)),
        path_(std::move(path)),
        name_(std::move(name)) {}

  // Runs from the door's first answer (`first`) until something ends the
  // session; returns what did, or nothing with `status` when the door
  // did not take this console after all.
  std::string Run(const Frame& first, Status* status) {
    Apply(first);
    TakeFrames();
    while (outcome_.empty()) {
      Draw();
      const Woke woke = Wait();
      if (leave_.Received()) {
        End("detached from " + name_ + "; the visit goes on");
        break;
      }
      if (woke.door_can_take) door_->FlushQueued();
      if (woke.door_sent) ReadDoor();
      ReadKeys();
      if (outcome_.empty() && woke.terminal_gone) {
        End("the console's terminal went away; the visit goes on");
      }
    }
    // The last screen stays in view until curses gives the terminal back.
    terminal_->Restore();
    if (!attached_ && !left_) {
      *status = not_taken_;
      return "";
    }
    return outcome_;
  }

 private:
  struct Woke {
    bool door_sent = false;
    bool door_can_take = false;
    bool terminal_gone = false;
  };

  bool typing() const { return role_ == kRoleTypes; }

  // The sysop, or the terminal, ends the session.
  void End(std::string outcome) {
    outcome_ = std::move(outcome);
    left_ = true;
  }

  // The door says it will not take this console, or closes before it has.
  void NotTaken(Status why) {
    outcome_ = why.ToString();
    not_taken_ = std::move(why);
  }

  // Row 23's note: who types, and how to leave.
  std::string Note() const {
    if (role_ == kRoleWatches) {
      return " watching only: another console types   Ctrl-] detaches ";
    }
    if (typing() && MonotonicMilliseconds() < note_until_) {
      return " this console types   Ctrl-] detaches ";
    }
    return "";
  }

  void Draw() {
    Compose(screen_, Note(), shown_);
    terminal_->Render(shown_);
  }

  // Sleeps until the door sends or can take queued keys, a key is typed,
  // a signal comes, or the typist's note is due to go.
  Woke Wait() {
    struct pollfd fds[2] = {
        {door_->descriptor(),
         static_cast<short>(POLLIN | (door_->queued() == 0 ? 0 : POLLOUT)), 0},
        {terminal_->InputDescriptor(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    int64_t wait_ms = -1;
    if (typing() && note_until_ > 0) {
      wait_ms = std::max<int64_t>(0, note_until_ - MonotonicMilliseconds());
    }
    const int ready = leave_.Wait(fds, count, wait_ms);
    if (typing() && note_until_ > 0 && MonotonicMilliseconds() >= note_until_) {
      note_until_ = 0;
    }
    Woke woke;
    if (ready <= 0) return woke;
    woke.door_can_take = (fds[0].revents & POLLOUT) != 0;
    woke.door_sent = (fds[0].revents & ~POLLOUT) != 0;
    woke.terminal_gone =
        count == 2 && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    return woke;
  }

  void ReadDoor() {
    door_->ReadReady();
    TakeFrames();
    if (door_->closed() && outcome_.empty()) {
      if (attached_) {
        outcome_ = "the visit on " + name_ + " has ended";
      } else {
        NotTaken(Status::Invalid(path_, "the door closed the connection"));
      }
    }
  }

  void TakeFrames() {
    while (std::optional<Frame> frame = door_->Next()) Apply(*frame);
  }

  void Apply(const Frame& frame) {
    switch (frame.type) {
      case FrameType::kRole:
        attached_ = true;
        if (!frame.payload.empty() && frame.payload[0] != role_) {
          role_ = frame.payload[0];
          if (typing()) note_until_ = MonotonicMilliseconds() + kTypistNoteMs;
        }
        break;
      case FrameType::kRow:
        ApplyRow(frame.payload, screen_);
        break;
      case FrameType::kCursor:
        if (frame.payload.size() == 2) {
          screen_.MoveCursor(static_cast<unsigned char>(frame.payload[0]),
                             static_cast<unsigned char>(frame.payload[1]));
        }
        break;
      case FrameType::kBells:
        terminal_->Beep();
        break;
      case FrameType::kRefused:
        NotTaken(Status::Invalid(path_, "refused: " + frame.payload));
        attached_ = false;
        break;
      default:
        break;
    }
  }

  // Keys, and the terminal's resizes, which curses reports as keys.
  void ReadKeys() {
    while (outcome_.empty()) {
      std::optional<LocalKey> key = terminal_->ReadKey();
      if (!key) return;
      if (key->character == kDetachKey && key->scan_code == 0) {
        End("detached from " + name_ + "; the visit goes on");
      } else if (typing() && door_->queued() < kMaxKeysQueued) {
        door_->Queue(EncodeFrame(FrameType::kKey, KeyPayload(*key)));
        door_->FlushQueued();
      } else {
        // A console that watches cannot type; nor can one whose door is
        // not taking keys.
        terminal_->Beep();
      }
    }
  }

  // Keys not yet taken by the door. It reads them in every wait; one that
  // falls this far behind is busy, and further keys are refused with a
  // beep rather than queued without end.
  static constexpr size_t kMaxKeysQueued = 4096;

  std::unique_ptr<ConsoleConnection> door_;
  std::unique_ptr<LocalTerminal> terminal_;
  const std::string path_;
  const std::string name_;
  LeaveSignals leave_;
  ScreenModel screen_;  // the door's screen as it was last sent
  ScreenModel shown_;   // with the console's note
  char role_ = 0;
  int64_t note_until_ = 0;
  bool attached_ = false;
  bool left_ = false;    // ended by the sysop or the terminal
  Status not_taken_;     // why the door did not take this console
  std::string outcome_;  // what ended the session; empty while it runs
};

}  // namespace

std::string RunAttachedConsole(const std::string& path, const std::string& name,
                               Status* status) {
  // The door takes the connection and answers with this console's role
  // within the limit, or is not answering: the terminal is taken only
  // then, so a failure is one plain line.
  const int64_t deadline = MonotonicMilliseconds() + kConsoleAnswerMs;
  std::unique_ptr<ConsoleConnection> door =
      ConsoleConnection::Open(path, status, kConsoleAnswerMs);
  if (!door) return "";
  const std::optional<Frame> first =
      door->Attach(MillisecondsUntil(deadline), status);
  if (!first) return "";
  std::unique_ptr<LocalTerminal> terminal = OpenStdioTerminal();
  if (!terminal) {
    *status = Status::Invalid(
        "", "the console needs a terminal (and TERM) on standard output");
    return "";
  }
  AttachedConsole session(std::move(door), std::move(terminal), path, name);
  return session.Run(*first, status);
}

}  // namespace zantivo
