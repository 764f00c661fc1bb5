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

#include "console/connection.h"
#include "platform/local_terminal.h"
#include "platform/screen_model.h"
#include "console/socket_path.h"

namespace zantivo {
namespace {

volatile sig_atomic_t g_leave_signal = 0;

void OnLeaveSignal(int signal_number) { g_leave_signal = signal_number; }

long long MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

int LeftMs(long long deadline) {
  return static_cast<int>(std::max(0LL, deadline - MonotonicMs()));
}

// A listener whose queue of connections is full answers a connect with
// EAGAIN at once; it is asked again this often until the time limit.
constexpr int kRetryMs = 20;

std::string Why(const std::string& path, ConsoleFailure failure, int error) {
  switch (failure) {
    case ConsoleFailure::kNoVisit:
      return path +
             (error == ECONNREFUSED
                  ? ": no door listening (left by a door that was killed)"
                  : ": no visit in play there");
    case ConsoleFailure::kDenied:
      return path + ": permission denied: run as the door's user";
    case ConsoleFailure::kNotAnswering:
      return path + ": not answering";
    default:
      return path + ": " + std::strerror(error);
  }
}

ConsoleFailure FailureOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ECONNREFUSED:
      return ConsoleFailure::kNoVisit;
    case EACCES:
    case EPERM:
      return ConsoleFailure::kDenied;
    case EAGAIN:
      return ConsoleFailure::kNotAnswering;
    default:
      return ConsoleFailure::kOther;
  }
}

// One try at connecting without blocking: the connected descriptor
// (non-blocking), or -1 with the errno in `*error` (EAGAIN: try again).
int TryConnect(const std::string& path, int* error) {
  const SocketPath name(path);
  if (!name.ok()) {
    *error = name.open_errno() != 0 ? name.open_errno() : ENAMETOOLONG;
    return -1;
  }
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.name().data(), name.name().size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    *error = errno;
    return -1;
  }
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<struct sockaddr*>(&address),
                       sizeof address);
  } while (result != 0 && errno == EINTR);
  // A UNIX socket connects at once or not at all; EINPROGRESS is taken as
  // a full queue, to be tried again.
  if (result != 0) {
    *error = errno == EINPROGRESS ? EAGAIN : errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Connects within `deadline`, trying again while the door's queue is full.
int Connect(const std::string& path, long long deadline,
            ConsoleFailure* failure, std::string* why) {
  for (;;) {
    int error = 0;
    const int fd = TryConnect(path, &error);
    if (fd >= 0) return fd;
    *failure = FailureOf(error);
    if (error != EAGAIN || MonotonicMs() >= deadline) {
      *why = Why(path, *failure, error);
      return -1;
    }
    ::poll(nullptr, 0, std::min(kRetryMs, LeftMs(deadline)));
  }
}

// Sends all of `bytes` on a non-blocking socket, waiting for room at most
// until `deadline`.
bool SendAll(int fd, std::string_view bytes, long long deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      done += static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      struct pollfd p = {fd, POLLOUT, 0};
      if (MonotonicMs() < deadline && ::poll(&p, 1, LeftMs(deadline)) >= 0) {
        continue;
      }
    }
    return false;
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
      if (got < static_cast<ssize_t>(sizeof buffer)) return true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return true;
    return false;
  }
}

// One door asked for its status: connecting (again while its queue is
// full), then waiting for the answer.
struct StatusQuery {
  std::string path;
  int fd = -1;
  long long next_try = 0;
  FrameReader reader;
  bool done = false;
  StatusAnswer answer;

  void Finish(ConsoleFailure failure, std::string error) {
    done = true;
    answer.failure = failure;
    answer.error = std::move(error);
  }

  void Try(long long now) {
    int error = 0;
    fd = TryConnect(path, &error);
    if (fd < 0) {
      if (error == EAGAIN) {
        next_try = now + kRetryMs;
      } else {
        Finish(FailureOf(error), Why(path, FailureOf(error), error));
      }
      return;
    }
    // A request of three bytes on a new connection always has room; the
    // send fails only when the door has refused and closed already, and
    // then its reason is still there to be read.
    const std::string request = EncodeFrame(FrameType::kStatusRequest);
    (void)::send(fd, request.data(), request.size(),
                 MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void Read() {
    const bool open = ReadInto(fd, reader);
    while (std::optional<Frame> frame = reader.Next()) {
      if (frame->type == FrameType::kRefused) {
        Finish(ConsoleFailure::kRefused, path + ": refused: " + frame->payload);
        return;
      }
      if (frame->type == FrameType::kStatus) {
        answer.served = DecodeStatus(frame->payload);
        if (answer.served) {
          done = true;
        } else {
          Finish(ConsoleFailure::kOther,
                 path + ": the door's answer is not understood");
        }
        return;
      }
    }
    if (!open) {
      Finish(ConsoleFailure::kOther, path + ": the door closed the connection");
    }
  }
};

}  // namespace

std::vector<StatusAnswer> QueryConsoleStatuses(
    const std::vector<std::string>& paths, int timeout_ms) {
  const long long deadline = MonotonicMs() + timeout_ms;
  std::vector<StatusQuery> queries(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    queries[i].path = paths[i];
    queries[i].Try(MonotonicMs());
  }
  std::vector<struct pollfd> fds;
  std::vector<StatusQuery*> asked;
  for (;;) {
    fds.clear();
    asked.clear();
    long long wake = deadline;
    for (StatusQuery& q : queries) {
      if (q.done) continue;
      if (q.fd >= 0) {
        fds.push_back({q.fd, POLLIN, 0});
        asked.push_back(&q);
      } else {
        wake = std::min(wake, q.next_try);
      }
    }
    if (fds.empty() && wake == deadline) break;  // every door has answered
    const long long now = MonotonicMs();
    if (now >= deadline) break;
    const int ready = ::poll(fds.data(), fds.size(),
                             static_cast<int>(std::max(0LL, wake - now)));
    if (ready < 0 && errno != EINTR) break;
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if (fds[i].revents != 0) asked[i]->Read();
    }
    const long long after = MonotonicMs();
    for (StatusQuery& q : queries) {
      if (!q.done && q.fd < 0 && q.next_try <= after && after < deadline) {
        q.Try(after);
      }
    }
  }
  std::vector<StatusAnswer> answers;
  for (StatusQuery& q : queries) {
    if (!q.done) {
      q.Finish(ConsoleFailure::kNotAnswering,
               Why(q.path, ConsoleFailure::kNotAnswering, 0));
    }
    if (q.fd >= 0) ::close(q.fd);
    answers.push_back(std::move(q.answer));
  }
  return answers;
}

namespace {

// What the console adds to the door's screen: a note on row 23, which the
// door keeps blank, and only while the door's row 23 is blank.
constexpr uint8_t kNoteColours = MakeAttribute(0, 3);  // black on cyan
constexpr long long kTypistNoteMs = 5000;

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

}  // namespace

std::unique_ptr<ConsoleConnection> ConsoleConnection::Open(
    const std::string& path, std::string* error, int timeout_ms) {
  ConsoleFailure failure = ConsoleFailure::kNone;
  const int fd = Connect(path, MonotonicMs() + timeout_ms, &failure, error);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ConsoleConnection>(new ConsoleConnection(fd));
}

ConsoleConnection::~ConsoleConnection() { ::close(fd_); }

bool ConsoleConnection::Send(FrameType type, std::string_view payload) {
  return SendBytes(EncodeFrame(type, payload));
}

bool ConsoleConnection::SendBytes(std::string_view bytes) {
  return SendAll(fd_, bytes, MonotonicMs() + 1000);
}

std::optional<Frame> ConsoleConnection::Receive(int timeout_ms) {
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

std::string RunAttachedConsole(const std::string& path, const std::string& name,
                               bool* failed) {
  *failed = true;
  // The door takes the connection and answers with this console's role
  // within the limit, or is not answering: the terminal is taken only
  // then, so a failure is one plain line.
  const long long deadline = MonotonicMs() + kConsoleAnswerMs;
  std::string error;
  ConsoleFailure failure = ConsoleFailure::kNone;
  int fd = Connect(path, deadline, &failure, &error);
  if (fd < 0) return error;
  FrameReader reader;
  std::optional<Frame> first;
  bool open = SendAll(fd, EncodeFrame(FrameType::kAttach), deadline);
  while (open && !(first = reader.Next())) {
    struct pollfd p = {fd, POLLIN, 0};
    if (MonotonicMs() >= deadline || ::poll(&p, 1, LeftMs(deadline)) <= 0) {
      ::close(fd);
      return Why(path, ConsoleFailure::kNotAnswering, 0);
    }
    open = ReadInto(fd, reader);
  }
  if (!first) first = reader.Next();  // the reason of a door that refused
  if (!first || first->type == FrameType::kRefused) {
    ::close(fd);
    return path + (first ? ": refused: " + first->payload
                         : ": the door closed the connection");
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
  char role = 0;
  long long note_until = 0;
  std::string outcome;
  bool attached = false;
  // Keys not yet taken by the door. It reads them in every wait; one that
  // falls this far behind is busy, and further keys are refused with a
  // beep rather than queued without end.
  std::string to_door;
  constexpr size_t kMaxKeysQueued = 4096;
  auto apply = [&](const Frame& frame) {
    switch (frame.type) {
      case FrameType::kRole:
        attached = true;
        if (!frame.payload.empty() && frame.payload[0] != role) {
          role = frame.payload[0];
          if (role == kRoleTypes) note_until = MonotonicMs() + kTypistNoteMs;
        }
        break;
      case FrameType::kRow:
        ApplyRow(frame.payload, door);
        break;
      case FrameType::kCursor:
        if (frame.payload.size() == 2) {
          door.MoveCursor(static_cast<unsigned char>(frame.payload[0]),
                          static_cast<unsigned char>(frame.payload[1]));
        }
        break;
      case FrameType::kBells:
        terminal->Beep();
        break;
      case FrameType::kRefused:
        outcome = path + ": refused: " + frame.payload;
        attached = false;
        break;
      default:
        break;
    }
  };
  // Sends what the door can take now; false when the connection is gone
  // (the end of the stream says so next).
  auto flush = [&]() {
    while (!to_door.empty()) {
      ssize_t put = ::send(fd, to_door.data(), to_door.size(),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put > 0) {
        to_door.erase(0, static_cast<size_t>(put));
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else {
        return put < 0 && errno == EAGAIN;
      }
    }
    return true;
  };
  apply(*first);
  while (std::optional<Frame> frame = reader.Next()) apply(*frame);
  *failed = !attached;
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

    struct pollfd fds[2] = {
        {fd, static_cast<short>(POLLIN | (to_door.empty() ? 0 : POLLOUT)), 0},
        {terminal->InputDescriptor(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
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
    if (typing && note_until > 0 && MonotonicMs() >= note_until) {
      note_until = 0;
    }
    if (ready > 0 && (fds[0].revents & POLLOUT)) flush();
    if (ready > 0 && (fds[0].revents & ~POLLOUT) != 0) {
      open = ReadInto(fd, reader);
      while (std::optional<Frame> frame = reader.Next()) apply(*frame);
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
      } else if (typing && to_door.size() < kMaxKeysQueued) {
        to_door += EncodeFrame(FrameType::kKey, KeyPayload(*key));
        // A connection that fails here has ended; its end of stream is
        // read at the next pass and ends the session with its reason.
        if (!flush()) to_door.clear();
      } else {
        // A console that watches cannot type; nor can one whose door is
        // not taking keys.
        terminal->Beep();
      }
    }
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
