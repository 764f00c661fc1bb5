/*
 * Connects to a door's UNIX socket and exchanges frames with it, either for one status answer or
 * for a full-screen session. Connect, SendFrame and ReadInto do the socket work for both uses, and
 * a FrameReader gathers the received bytes until whole frames come out. The session is one loop:
 * draw the door's screen, sleep until the socket, the keyboard, a signal or the note's end wakes
 * it, apply the door's frames, then pass on keys. It ends once `outcome` holds the closing line.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/console_client.h"
#include "platform/local_terminal.h"
#include "platform/screen_model.h"

namespace zantivo {
namespace {

// Written by the handler and read by the session loop after each sleep; volatile sig_atomic_t is a
// type that a signal handler may store to. 0 means no signal yet.
volatile sig_atomic_t g_leave_signal = 0;

void OnLeaveSignal(int signal_number) { g_leave_signal = signal_number; }

long long MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// Returns a connected descriptor that the caller must close, or -1 with the reason in `error`;
// descriptors opened on the way are closed again on failure.
int Connect(const std::string& path, std::string* error) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // A socket's address holds about 100 characters; a deeper node folder is
  // reached through a descriptor of the folder instead.
  std::string name = path;
  int folder = -1;
  // The name must stay shorter than sun_path, so that the zeroed address keeps a terminating zero
  // after it. Where sun_path has 108 bytes, 107 characters fit and 108 take the detour.
  if (name.size() >= sizeof address.sun_path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
      *error = path + ": the socket's name is too long";
      return -1;
    }
    folder =
        ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
      *error = path + ": " + std::strerror(errno);
      return -1;
    }
    // The slash stays in the tail: folder descriptor 5 and a path ending in /node/door give
    // /proc/self/fd/5/door. The kernel looks this up during connect, so the folder must stay open
    // until then.
    name = "/proc/self/fd/" + std::to_string(folder) + path.substr(slash);
  }
  if (name.size() >= sizeof address.sun_path) {
    if (folder >= 0) ::close(folder);
    *error = path + ": the socket's name is too long";
    return -1;
  }
  std::memcpy(address.sun_path, name.data(), name.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (folder >= 0) ::close(folder);
    *error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  const int connected = ::connect(
      fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
  // Saved at once, because the close calls that follow may change errno.
  const int failure = errno;
  if (folder >= 0) ::close(folder);
  if (connected != 0) {
    ::close(fd);
    if (failure == ENOENT) {
      *error = path + ": no visit in play there";
    } else if (failure == ECONNREFUSED) {
      *error = path + ": no door listening (left by a door that was killed)";
    } else {
      *error = path + ": " + std::strerror(failure);
    }
    return -1;
  }
  return fd;
}

bool SendFrame(int fd, FrameType type, std::string_view payload = {}) {
  const std::string frame = EncodeFrame(type, payload);
  size_t done = 0;
  // send may take only part of the frame, so the rest is offered again until all is out.
  // MSG_NOSIGNAL turns a closed connection into an error return instead of SIGPIPE.
  while (done < frame.size()) {
    ssize_t put =
        ::send(fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

// Reads what is waiting into `reader`; false at the end of the stream.
bool ReadInto(int fd, FrameReader& reader) {
  char buffer[8192];
  for (;;) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      reader.Append({buffer, static_cast<size_t>(got)});
      // A read that does not fill the buffer has emptied the socket for now; a full one may have
      // left more, so the loop asks again and EAGAIN ends it.
      if (got < static_cast<ssize_t>(sizeof buffer)) return true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    return false;
  }
}

// What the console adds to the door's screen: a note on row 23, which the
// door keeps blank, and only while the door's row 23 is blank.
constexpr uint8_t kNoteColours = MakeAttribute(0, 3);  // black on cyan
constexpr long long kTypistNoteMs = 5000;

void Compose(const ScreenModel& door, const std::string& note,
             ScreenModel& shown) {
  // Each cell is copied afresh, so a note from the last pass disappears by itself once `note` is
  // empty or the door writes on row 23.
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      shown.SetCell(column, row, door.at(column, row));
    }
  }
  if (!note.empty() &&
      door.RowText(23) == std::string(ScreenModel::kColumns, ' ')) {
    // Columns count from 1, so the note sits at the right and leaves the last column free: on a
    // screen of 80 columns a note of 36 characters would fill 44 to 79.
    const int first = ScreenModel::kColumns - static_cast<int>(note.size());
    for (size_t i = 0; i < note.size(); ++i) {
      shown.SetCell(first + static_cast<int>(i), 23, {note[i], kNoteColours});
    }
  }
  shown.MoveCursor(door.cursor_column(), door.cursor_row());
}

}  // namespace

std::unique_ptr<ConsoleConnection> ConsoleConnection::Open(
    const std::string& path, std::string* error) {
  int fd = Connect(path, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ConsoleConnection>(new ConsoleConnection(fd));
}

ConsoleConnection::~ConsoleConnection() { ::close(fd_); }

bool ConsoleConnection::Send(FrameType type, std::string_view payload) {
  return SendFrame(fd_, type, payload);
}

std::optional<Frame> ConsoleConnection::Receive(int timeout_ms) {
  // The deadline is fixed once, so a frame arriving in pieces does not stretch the wait. Frames
  // already gathered are handed out first, even after the door has closed; with a timeout of 0
  // only those can be returned, as the socket is not read.
  const long long deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    if (std::optional<Frame> frame = reader_.Next()) return frame;
    if (closed_) return std::nullopt;
    const long long left = deadline - MonotonicMs();
    struct pollfd p = {fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      return std::nullopt;
    }
    closed_ = !ReadInto(fd_, reader_);
  }
}

std::optional<ServedStatus> QueryConsoleStatus(const std::string& path,
                                               int timeout_ms,
                                               std::string* error) {
  std::unique_ptr<ConsoleConnection> door =
      ConsoleConnection::Open(path, error);
  if (!door) return std::nullopt;
  // A door that refuses has said why before closing: read it all the same.
  door->Send(FrameType::kStatusRequest);
  // One deadline covers the whole exchange: frames of other types are passed over, and the next
  // wait gets only what is left of the time.
  const long long deadline = MonotonicMs() + timeout_ms;
  for (;;) {
    std::optional<Frame> frame = door->Receive(
        static_cast<int>(std::max(0LL, deadline - MonotonicMs())));
    if (!frame) {
      *error = path + (door->closed() ? ": the door closed the connection"
                                      : ": the door did not answer");
      return std::nullopt;
    }
    if (frame->type == FrameType::kRefused) {
      *error = path + ": refused: " + frame->payload;
      return std::nullopt;
    }
    if (frame->type == FrameType::kStatus) {
      std::optional<ServedStatus> status = DecodeStatus(frame->payload);
      if (!status) *error = path + ": the door's answer is not understood";
      return status;
    }
  }
}

std::string RunAttachedConsole(const std::string& path, const std::string& name,
                               bool* failed) {
  *failed = true;
  std::string error;
  int fd = Connect(path, &error);
  if (fd < 0) return error;
  if (!SendFrame(fd, FrameType::kAttach)) {
    ::close(fd);
    return path + ": the door closed the connection";
  }
  std::unique_ptr<LocalTerminal> terminal = OpenStdioTerminal();
  if (!terminal) {
    ::close(fd);
    return "the console needs a terminal (and TERM) on standard output";
  }

  // SIGHUP (the terminal went away), SIGTERM and SIGINT leave the console;
  // they are let in only while it sleeps, so none is lost between a check
  // and the wait.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action = {};
  action.sa_handler = OnLeaveSignal;
  sigemptyset(&action.sa_mask);
  sigset_t leave, wait_mask;
  sigemptyset(&leave);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) {
    sigaction(s, &action, nullptr);
    sigaddset(&leave, s);
  }
  sigprocmask(SIG_BLOCK, &leave, &wait_mask);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigdelset(&wait_mask, s);

  ScreenModel door;  // the door's screen as it was last sent
  ScreenModel shown;
  FrameReader reader;
  // 0 until the door assigns a role; meanwhile no note is shown, and keys other than the detach
  // key only beep.
  char role = 0;
  long long note_until = 0;
  std::string outcome;
  bool attached = false;
  while (outcome.empty()) {
    const bool typing = role == kRoleTypes;
    std::string note;
    if (role == kRoleWatches) {
      note = " watching only: another console types   Ctrl-] detaches ";
    } else if (typing && MonotonicMs() < note_until) {
      note = " this console types   Ctrl-] detaches ";
    }
    Compose(door, note, shown);
    terminal->Render(shown);

    struct pollfd fds[2] = {{fd, POLLIN, 0},
                            {terminal->InputDescriptor(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    // -1 sleeps until something happens. While the typist's note is up, the sleep ends with it so
    // that the next pass draws the screen without it; 3200 ms left become 3 s and 200000000 ns.
    long long wait_ms = -1;
    if (typing && note_until > 0) {
      wait_ms = std::max(0LL, note_until - MonotonicMs());
    }
    struct timespec timeout = {static_cast<time_t>(wait_ms / 1000),
                               static_cast<long>(wait_ms % 1000) * 1000000L};
    const int ready =
        ppoll(fds, count, wait_ms >= 0 ? &timeout : nullptr, &wait_mask);
    if (g_leave_signal != 0) {
      outcome = "detached from " + name + "; the visit goes on";
      *failed = false;
      break;
    }
    // Without this reset the remaining time would stay 0 and ppoll would return at once on every
    // pass.
    if (typing && note_until > 0 && MonotonicMs() >= note_until) {
      note_until = 0;
    }
    if (ready > 0 && fds[0].revents != 0) {
      // Frames that came before the end are handled first, so a refusal keeps its own text and the
      // general closing line is used only when none was set.
      const bool open = ReadInto(fd, reader);
      while (std::optional<Frame> frame = reader.Next()) {
        switch (frame->type) {
          case FrameType::kRole:
            // The first role frame is the door's consent; without one, an end of the connection
            // counts as a failure to attach.
            attached = true;
            if (!frame->payload.empty() && frame->payload[0] != role) {
              role = frame->payload[0];
              if (role == kRoleTypes) {
                note_until = MonotonicMs() + kTypistNoteMs;
              }
            }
            break;
          case FrameType::kRow:
            ApplyRow(frame->payload, door);
            break;
          case FrameType::kCursor:
            if (frame->payload.size() == 2) {
              door.MoveCursor(static_cast<unsigned char>(frame->payload[0]),
                              static_cast<unsigned char>(frame->payload[1]));
            }
            break;
          case FrameType::kBells:
            terminal->Beep();
            break;
          case FrameType::kRefused:
            outcome = path + ": refused: " + frame->payload;
            attached = false;
            break;
          default:
            break;
        }
      }
      if (!open && outcome.empty()) {
        outcome = attached ? "the visit on " + name + " has ended"
                           : path + ": the door closed the connection";
      }
      *failed = !attached;
    }
    // Keys, and the terminal's resizes, which curses reports as keys.
    while (outcome.empty()) {
      std::optional<LocalKey> key = terminal->ReadKey();
      if (!key) break;
      if (key->character == kDetachKey && key->scan_code == 0) {
        outcome = "detached from " + name + "; the visit goes on";
        *failed = false;
      } else if (typing) {
        SendFrame(fd, FrameType::kKey, KeyPayload(*key));
      } else {
        terminal->Beep();  // a console that watches cannot type
      }
    }
    // Checked after the keys, so that a detach key read before the hang-up still decides the
    // closing line.
    if (outcome.empty() && count == 2 &&
        (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
      outcome = "the console's terminal went away; the visit goes on";
      *failed = false;
    }
  }
  // The last screen stays in view until curses gives the terminal back.
  terminal->Restore();
  ::close(fd);
  return outcome;
}

}  // namespace zantivo
