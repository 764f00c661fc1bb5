#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "console/protocol.h"
#include "console/server.h"
#include "console/socket_path.h"
#include "platform/clock.h"
#include "platform/process/stop_signals.h"

namespace zantivo {
namespace {

bool FillAddress(const SocketPath& path, struct sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  if (!path.ok()) return false;
  std::memcpy(address->sun_path, path.name().data(), path.name().size());
  return true;
}

// What is at `path` now: free, a socket nobody listens on, a live door's
// socket, or something else to keep (a file, a link, what cannot be told).
enum class Place { kFree, kStale, kLive, kTaken };

Place Probe(const std::string& path, const struct sockaddr_un& address) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? Place::kFree : Place::kTaken;
  }
  if (!S_ISSOCK(info.st_mode)) return Place::kTaken;
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (probe < 0) return Place::kTaken;
  const int result =
      ::connect(probe, reinterpret_cast<const struct sockaddr*>(&address),
                sizeof address);
  const int error = errno;
  ::close(probe);
  if (result == 0) return Place::kLive;
  // EAGAIN: a listener whose backlog is full, so a live one.
  if (error == EAGAIN) return Place::kLive;
  return error == ECONNREFUSED ? Place::kStale : Place::kTaken;
}

// How long a door waits for another starting in the same folder to finish
// binding its socket; one that holds the lock longer has hung, and this
// door goes on without a console.
constexpr int64_t kLockWaitMs = 2000;

// The lock file of the sockets in the folder of `socket_path`: one for
// every socket name there, so a door's own socket beside console.sock
// leaves no lock file of its own behind.
std::string LockPathFor(const std::string& socket_path) {
  const size_t slash = socket_path.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "" : socket_path.substr(0, slash + 1);
  return folder + kConsoleSocketName + ".lock";
}

// An flock on the sockets' lock file, held while this lives.
class SocketLock {
 public:
  explicit SocketLock(const std::string& socket_path, std::string* why) {
    const std::string path = LockPathFor(socket_path);
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW,
                 0600);
    if (fd_ < 0) {
      *why = path + ": open: " + std::strerror(errno);
      return;
    }
    // Tried between short pauses, so a stop signal is never kept waiting.
    const int64_t end = MonotonicMilliseconds() + kLockWaitMs;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) ||
          MonotonicMilliseconds() >= end || StopSignalReceived() != 0) {
        *why = path + ": " +
               (errno == EWOULDBLOCK
                    ? std::string("held by another door")
                    : std::string("flock: ") + std::strerror(errno));
        ::close(fd_);
        fd_ = -1;
        return;
      }
      PollLettingInStops(nullptr, 0, 10);
    }
  }
  ~SocketLock() {
    if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
  }
  SocketLock(const SocketLock&) = delete;
  SocketLock& operator=(const SocketLock&) = delete;

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

class PosixConsoleServer : public ConsoleServer {
 public:
  PosixConsoleServer(std::string path, int listen_fd, int epoll_fd,
                     int timer_fd, const struct stat& made,
                     const ScreenModel& screen, const ConsoleLimits& limits,
                     SysopLog* log, std::function<int()> minute_of_day)
      : path_(std::move(path)),
        listen_fd_(listen_fd),
        epoll_fd_(epoll_fd),
        timer_fd_(timer_fd),
        device_(made.st_dev),
        inode_(made.st_ino),
        screen_(screen),
        limits_(limits),
        log_(log),
        minute_of_day_(std::move(minute_of_day)) {}

  ~PosixConsoleServer() override {
    for (auto& c : connections_) ::close(c.fd);
    ::close(timer_fd_);
    ::close(epoll_fd_);
    ::close(listen_fd_);
    // A door started later in this folder may have replaced the socket.
    struct stat info;
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ &&
        info.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }

  const std::string& path() const override { return path_; }

  int WaitDescriptor() override { return epoll_fd_; }

  void Serve() override {
    struct epoll_event events[16];
    const int ready = ::epoll_wait(epoll_fd_, events, 16, 0);
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listen_fd_) {
        AcceptAll();
        continue;
      }
      if (fd == timer_fd_) {
        // Only clears the expiry count; the idle connections are closed
        // below whatever woke the wait.
        uint64_t expiries = 0;
        [[maybe_unused]] const ssize_t cleared =
            ::read(timer_fd_, &expiries, sizeof expiries);
        continue;
      }
      Connection* c = Find(fd);
      if (c == nullptr) continue;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) Read(*c);
      if (!c->closed && (events[i].events & EPOLLOUT)) Flush(*c);
    }
    CloseIdle();
    Sweep();
    ArmIdleTimer();
  }

  void Publish() override {
    if (attached_ == 0) return;
    std::string frames;
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      bool same = true;
      for (int column = 1; column <= ScreenModel::kColumns && same; ++column) {
        same = screen_.at(column, row) == sent_[row - 1][column - 1];
      }
      if (same) continue;
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        sent_[row - 1][column - 1] = screen_.at(column, row);
      }
      frames += EncodeFrame(FrameType::kRow, RowPayload(screen_, row));
    }
    if (screen_.cursor_column() != sent_column_ ||
        screen_.cursor_row() != sent_row_) {
      frames += CursorFrame();
    }
    for (auto& c : connections_) {
      // Bells rung since the last call go out even when no row changed.
      if (c.attached && !c.closed && (!frames.empty() || !c.out.empty())) {
        Queue(c, frames);
      }
    }
    Sweep();
  }

  void Ring(int bells) override {
    if (attached_ == 0 || bells <= 0) return;
    const std::string frame =
        EncodeFrame(FrameType::kBells,
                    std::string(1, static_cast<char>(std::min(bells, 255))));
    // Sent with the next rows; a bell alone need not wake anything.
    for (auto& c : connections_) {
      if (c.attached && !c.closed) c.out += frame;
    }
  }

  void Drain(int milliseconds) override {
    const int64_t end = MonotonicMilliseconds() + milliseconds;
    for (auto& c : connections_) {
      while (!c.closed && c.out.size() > c.out_start) {
        Flush(c);
        // After a stop signal only what the consoles take at once goes out.
        if (c.closed || c.out.size() == c.out_start ||
            StopSignalReceived() != 0) {
          break;
        }
        const int64_t left = end - MonotonicMilliseconds();
        struct pollfd p = {c.fd, POLLOUT, 0};
        if (left <= 0 || PollLettingInStops(&p, 1, left) <= 0) return;
      }
    }
  }

  std::optional<LocalKey> ReadKey() override {
    if (keys_.empty()) return std::nullopt;
    LocalKey key = keys_.front();
    keys_.pop_front();
    return key;
  }

  bool HasKeys() override { return !keys_.empty(); }

  void StatusChanged(const VisitStatus& status) override { status_ = status; }

 private:
  struct Connection {
    int fd;
    int64_t since_ms;  // accepted at
    FrameReader in;
    std::string out;
    size_t out_start = 0;
    bool attached = false;
    bool writing = false;  // EPOLLOUT asked for
    bool closed = false;
  };

  Connection* Find(int fd) {
    for (auto& c : connections_) {
      if (c.fd == fd && !c.closed) return &c;
    }
    return nullptr;
  }

  void AcceptAll() {
    for (;;) {
      int fd =
          ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN) {
          // Out of descriptors or memory: the pending connection would wake
          // the wait at once for ever. Listen again when a console leaves.
          // This cannot fail: both descriptors are open and the listener
          // is in the set while listening_ holds.
          (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
          listening_ = false;
        }
        return;
      }
      // The socket's mode keeps other users out; its owner changing the mode
      // must not let them in either.
      struct ucred peer = {};
      socklen_t size = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
          (peer.uid != ::geteuid() && peer.uid != 0)) {
        Refuse(fd, "not the door's user");
        continue;
      }
      if (OpenCount() >= limits_.connections && !MakeRoom()) {
        Refuse(fd, "too many consoles");
        continue;
      }
      struct epoll_event event = {};
      event.events = EPOLLIN;
      event.data.fd = fd;
      if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
        ::close(fd);
        continue;
      }
      connections_.push_back(Connection{
          fd, MonotonicMilliseconds(), {}, {}, 0, false, false, false});
    }
  }

  size_t OpenCount() const {
    return static_cast<size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [](const Connection& c) { return !c.closed; }));
  }

  // Closes the oldest connection that has not attached; false when every
  // one has.
  bool MakeRoom() {
    for (auto& c : connections_) {
      if (!c.closed && !c.attached) {
        Dismiss(c, "closed to make room for another console");
        return true;
      }
    }
    return false;
  }

  // Connections that have not attached in time are closed: a script that
  // crashed mid-way, or a probe, holds no slot for long.
  void CloseIdle() {
    const int64_t now = MonotonicMilliseconds();
    for (auto& c : connections_) {
      if (!c.closed && !c.attached && now - c.since_ms >= limits_.attach_ms) {
        Dismiss(c, "no attach frame in time");
      }
    }
  }

  // Wakes the door's wait when the next connection that has not attached
  // runs out of time, and not at all while there is none.
  void ArmIdleTimer() {
    int64_t next = -1;
    for (const auto& c : connections_) {
      if (c.closed || c.attached) continue;
      const int64_t due = c.since_ms + limits_.attach_ms;
      if (next < 0 || due < next) next = due;
    }
    if (next == armed_ms_) return;
    struct itimerspec when = {};
    // A zero it_value disarms; a due moment never is zero.
    when.it_value.tv_sec = static_cast<time_t>(next / 1000);
    when.it_value.tv_nsec = static_cast<long>(next % 1000) * 1000000L;
    if (next < 0) when.it_value = {};
    // When the timer cannot be set, idle connections are still closed at
    // the next Serve, and MakeRoom keeps a slot free in any case.
    if (::timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &when, nullptr) == 0) {
      armed_ms_ = next;
    }
  }

  // Tells the console why (if it reads it at once) and closes it.
  void Dismiss(Connection& c, const std::string& why) {
    const std::string frame = EncodeFrame(FrameType::kRefused, why);
    // Best effort: the connection closes whatever the send did.
    (void)::send(c.fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    Close(c);
  }

  void Refuse(int fd, const char* why) {
    // What the console sent first is read, so that closing does not reset
    // the connection before it reads why.
    // Both are best effort: the connection closes whatever they did.
    char discard[256];
    (void)::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
    const std::string frame = EncodeFrame(FrameType::kRefused, why);
    (void)::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(fd);
  }

  void Read(Connection& c) {
    char buffer[1024];
    for (;;) {
      ssize_t got = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got > 0) {
        c.in.Append({buffer, static_cast<size_t>(got)});
        if (c.in.buffered() > limits_.input) break;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno == EAGAIN) break;
      Close(c);  // the console went away: the visit goes on
      return;
    }
    while (std::optional<Frame> frame = c.in.Next()) {
      Handle(c, *frame);
      if (c.closed) return;
    }
    if (c.in.buffered() > limits_.input) Close(c);
  }

  void Handle(Connection& c, const Frame& frame) {
    switch (frame.type) {
      case FrameType::kAttach:
        if (c.attached) break;
        if (const int version = DecodeAttachVersion(frame.payload);
            version != kConsoleProtocolVersion) {
          // Another version's frames would be taken for something else:
          // both sides are told, and the console goes.
          if (log_ != nullptr) {
            log_->Write("console socket " + path_ + ": " +
                        VersionMismatch(version));
          }
          Dismiss(c, VersionMismatch(version));
          break;
        }
        Attach(c);
        break;
      case FrameType::kStatusRequest:
        Queue(c, EncodeFrame(FrameType::kStatus,
                             EncodeStatus(status_, minute_of_day_())));
        break;
      case FrameType::kKey:
        // Only the console that types is the local keyboard.
        if (c.attached && c.fd == typist_) {
          if (std::optional<LocalKey> key = DecodeKey(frame.payload)) {
            keys_.push_back(*key);
          }
        }
        break;
      default:
        break;  // a newer console's frame
    }
  }

  void Attach(Connection& c) {
    if (attached_ == 0) {
      // The first console: what earlier consoles were sent no longer counts.
      for (int row = 1; row <= ScreenModel::kRows; ++row) {
        for (int column = 1; column <= ScreenModel::kColumns; ++column) {
          sent_[row - 1][column - 1] = screen_.at(column, row);
        }
      }
      sent_column_ = screen_.cursor_column();
      sent_row_ = screen_.cursor_row();
    }
    c.attached = true;
    ++attached_;
    if (typist_ < 0) typist_ = c.fd;
    std::string frames = EncodeFrame(
        FrameType::kRole,
        std::string(1, c.fd == typist_ ? kRoleTypes : kRoleWatches));
    // The screen as it stands; rows the others have not been sent yet
    // follow with the next Publish.
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      frames += EncodeFrame(FrameType::kRow, RowPayload(screen_, row));
    }
    frames +=
        EncodeFrame(FrameType::kCursor,
                    std::string{static_cast<char>(screen_.cursor_column()),
                                static_cast<char>(screen_.cursor_row())});
    Queue(c, frames);
  }

  std::string CursorFrame() {
    sent_column_ = screen_.cursor_column();
    sent_row_ = screen_.cursor_row();
    return EncodeFrame(FrameType::kCursor,
                       std::string{static_cast<char>(sent_column_),
                                   static_cast<char>(sent_row_)});
  }

  void Queue(Connection& c, const std::string& bytes) {
    c.out += bytes;
    Flush(c);
  }

  void Flush(Connection& c) {
    while (c.out_start < c.out.size()) {
      ssize_t put =
          ::send(c.fd, c.out.data() + c.out_start, c.out.size() - c.out_start,
                 MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put > 0) {
        c.out_start += static_cast<size_t>(put);
      } else if (put < 0 && errno == EINTR) {
        continue;
      } else if (put < 0 && errno == EAGAIN) {
        break;
      } else {
        Close(c);
        return;
      }
    }
    if (c.out_start == c.out.size()) {
      c.out.clear();
      c.out_start = 0;
    } else if (c.out.size() - c.out_start > limits_.backlog) {
      Close(c);
      return;
    }
    const bool want = !c.out.empty();
    if (want != c.writing) {
      struct epoll_event event = {};
      event.events = want ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
      event.data.fd = c.fd;
      // Without the events it needs, the console would never be sent its
      // backlog, or the wait would wake for it for ever: it goes (the
      // call fails only for want of kernel memory).
      if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &event) != 0) {
        Close(c);
        return;
      }
      c.writing = want;
    }
  }

  void Close(Connection& c) {
    if (c.closed) return;
    c.closed = true;
    // Closing the descriptor takes it out of the set in any case.
    (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    if (c.attached) --attached_;
    if (c.fd == typist_) typist_ = -1;
    if (!listening_) {
      struct epoll_event event = {};
      event.events = EPOLLIN;
      event.data.fd = listen_fd_;
      listening_ =
          ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &event) == 0;
    }
  }

  // Forgets closed connections; when the console that typed has gone, the
  // one that has watched longest types from now on.
  void Sweep() {
    std::erase_if(connections_, [](const Connection& c) { return c.closed; });
    if (typist_ >= 0) return;
    for (auto& c : connections_) {
      if (c.attached) {
        typist_ = c.fd;
        Queue(c, EncodeFrame(FrameType::kRole, std::string(1, kRoleTypes)));
        break;
      }
    }
  }

  std::string path_;
  int listen_fd_;
  int epoll_fd_;
  int timer_fd_;  // wakes the wait when an idle connection's time is up
  int64_t armed_ms_ = -1;  // when the timer fires, -1 for never
  dev_t device_;
  ino_t inode_;
  const ScreenModel& screen_;
  const ConsoleLimits limits_;
  SysopLog* const log_;  // may be null
  const std::function<int()> minute_of_day_;
  std::vector<Connection> connections_;  // in order of arrival
  int attached_ = 0;
  int typist_ = -1;
  bool listening_ = true;  // the listening socket is in the epoll set
  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> sent_;
  int sent_column_ = 0;
  int sent_row_ = 0;
  std::deque<LocalKey> keys_;
  VisitStatus status_;
};

}  // namespace

namespace {

// Makes `path` free for this door's socket while `SocketLock` is held: a
// stale socket is removed; a live one (`*taken`) or anything else is left
// alone, and false returned with `why`.
bool ClaimThePath(const std::string& path, const struct sockaddr_un& address,
                  std::string* why, bool* taken) {
  switch (Probe(path, address)) {
    case Place::kLive:
      *taken = true;
      [[fallthrough]];
    case Place::kTaken:
      *why = "the name is taken (another door's console, or not a socket)";
      return false;
    case Place::kStale:
      if (::unlink(path.c_str()) != 0) {
        *why = std::string("cannot remove a stale socket: unlink: ") +
               std::strerror(errno);
        return false;
      }
      return true;
    case Place::kFree:
      return true;
  }
  return true;
}

// The listening socket bound at `path`, mode 0600, with what was made in
// `made`; -1 with `why` when any step fails, and nothing left behind.
int BindListener(const std::string& path, const struct sockaddr_un& address,
                 struct stat* made, std::string* why) {
  int listen_fd =
      ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) {
    *why = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  // Made 0600 from the start, so no other user can connect in between.
  const mode_t old_mask = ::umask(077);
  const int bound = ::bind(listen_fd,
                           reinterpret_cast<const struct sockaddr*>(&address),
                           sizeof address);
  ::umask(old_mask);
  // The call that failed is named: a bind refused by the folder and a
  // chmod refused by the file system want different fixes.
  const char* failed = bound != 0                             ? "bind"
                       : ::chmod(path.c_str(), 0600) != 0     ? "chmod"
                       : ::lstat(path.c_str(), made) != 0     ? "lstat"
                       : ::listen(listen_fd, 8) != 0          ? "listen"
                                                              : nullptr;
  if (failed) {
    *why = std::string(failed) + ": " + std::strerror(errno);
    if (bound == 0) ::unlink(path.c_str());
    ::close(listen_fd);
    return -1;
  }
  return listen_fd;
}

// The epoll set that watches `listen_fd` and the server's timer; false
// with `why`, and nothing left open, when either cannot be made.
bool WatchListener(int listen_fd, int* epoll_fd, int* timer_fd,
                   std::string* why) {
  *epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  *timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  struct epoll_event event = {};
  event.events = EPOLLIN;
  event.data.fd = listen_fd;
  struct epoll_event timer_event = {};
  timer_event.events = EPOLLIN;
  timer_event.data.fd = *timer_fd;
  const char* set_up = *epoll_fd < 0   ? "epoll_create1"
                       : *timer_fd < 0 ? "timerfd_create"
                       : ::epoll_ctl(*epoll_fd, EPOLL_CTL_ADD, listen_fd, &event) != 0 ||
                               ::epoll_ctl(*epoll_fd, EPOLL_CTL_ADD, *timer_fd,
                                           &timer_event) != 0
                           ? "epoll_ctl"
                           : nullptr;
  if (set_up) {
    *why = std::string(set_up) + ": " + std::strerror(errno);
    if (*epoll_fd >= 0) ::close(*epoll_fd);
    if (*timer_fd >= 0) ::close(*timer_fd);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<ConsoleServer> OpenConsoleServer(const std::string& path,
                                                 const ScreenModel& screen,
                                                 const ConsoleLimits& limits,
                                                 std::string* why,
                                                 SysopLog* log, bool* taken,
                                                 std::function<int()> minute_of_day) {
  std::string unused;
  if (why == nullptr) why = &unused;
  bool unused_taken = false;
  if (taken == nullptr) taken = &unused_taken;
  *taken = false;
  // Held open until the socket is bound: a long path is bound through it.
  const SocketPath name(path);
  struct sockaddr_un address;
  if (!FillAddress(name, &address)) {
    *why = "the path is longer than a socket's address can hold";
    return nullptr;
  }
  // Held until the socket is bound (or not): a door starting beside this
  // one waits, then finds this one's socket live.
  const SocketLock lock(path, why);
  if (!lock.held()) return nullptr;
  if (!ClaimThePath(path, address, why, taken)) return nullptr;
  struct stat made;
  const int listen_fd = BindListener(path, address, &made, why);
  if (listen_fd < 0) return nullptr;
  int epoll_fd = -1;
  int timer_fd = -1;
  if (!WatchListener(listen_fd, &epoll_fd, &timer_fd, why)) {
    ::unlink(path.c_str());
    ::close(listen_fd);
    return nullptr;
  }
  if (!minute_of_day) {
    minute_of_day = [] { return LocalTimeOfDay().MinuteOfDay(); };
  }
  return std::make_unique<PosixConsoleServer>(path, listen_fd, epoll_fd,
                                              timer_fd, made, screen, limits,
                                              log, std::move(minute_of_day));
}

}  // namespace zantivo
