#include <errno.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "console/connection_table.h"
#include "platform/clock.h"
#include "platform/process/stop_signals.h"

namespace zantivo {

std::unique_ptr<ConnectionTable> ConnectionTable::Open(
    ConsoleListener& listener, const ConsoleLimits& limits, Events& events,
    Status* status) {
  const int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  const int timer_fd =
      ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  struct epoll_event event = {};
  event.events = EPOLLIN;
  event.data.fd = listener.descriptor();
  struct epoll_event timer_event = {};
  timer_event.events = EPOLLIN;
  timer_event.data.fd = timer_fd;
  const char* set_up =
      epoll_fd < 0   ? "epoll_create1"
      : timer_fd < 0 ? "timerfd_create"
      : ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listener.descriptor(), &event) !=
                  0 ||
              ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, timer_fd, &timer_event) != 0
          ? "epoll_ctl"
          : nullptr;
  if (set_up) {
    *status = Status::PosixError(set_up, errno);
    if (epoll_fd >= 0) ::close(epoll_fd);
    if (timer_fd >= 0) ::close(timer_fd);
    return nullptr;
  }
  return std::unique_ptr<ConnectionTable>(
      new ConnectionTable(listener, limits, events, epoll_fd, timer_fd));
}

ConnectionTable::~ConnectionTable() {
  for (auto& c : connections_) ::close(c.fd);
  ::close(timer_fd_);
  ::close(epoll_fd_);
}

void ConnectionTable::Serve() {
  struct epoll_event events[16];
  const int ready = ::epoll_wait(epoll_fd_, events, 16, 0);
  for (int i = 0; i < ready; ++i) {
    const int fd = events[i].data.fd;
    if (fd == listener_.descriptor()) {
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
  Forget();
  ArmIdleTimer();
}

void ConnectionTable::Queue(Connection& c, std::string_view bytes) {
  c.out += bytes;
  Flush(c);
}

void ConnectionTable::MarkAttached(Connection& c) {
  c.attached = true;
  ++attached_;
}

void ConnectionTable::Dismiss(Connection& c, const std::string& why) {
  const std::string frame = EncodeFrame(FrameType::kRefused, why);
  // Best effort: the connection closes whatever the send did.
  (void)::send(c.fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  Close(c);
}

void ConnectionTable::Drain(int milliseconds) {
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

void ConnectionTable::Forget() {
  std::erase_if(connections_, [](const Connection& c) { return c.closed; });
}

ConnectionTable::Connection* ConnectionTable::Find(int fd) {
  for (auto& c : connections_) {
    if (c.fd == fd && !c.closed) return &c;
  }
  return nullptr;
}

void ConnectionTable::AcceptAll() {
  for (;;) {
    Status status;
    const int fd = listener_.Accept(&status);
    if (fd < 0) {
      if (!status.ok()) {
        // The pending connection would wake the wait at once for ever.
        // Listen again when a console leaves. This cannot fail: both
        // descriptors are open and the listener is in the set while
        // listening_ holds.
        (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listener_.descriptor(),
                          nullptr);
        listening_ = false;
      }
      return;
    }
    if (OpenCount() >= limits_.connections && !MakeRoom()) {
      RefuseConnection(fd, "too many consoles");
      continue;
    }
    struct epoll_event event = {};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) {
      ::close(fd);
      continue;
    }
    Connection& added = connections_.emplace_back();
    added.id = next_id_++;
    added.fd = fd;
    added.since_ms = MonotonicMilliseconds();
  }
}

size_t ConnectionTable::OpenCount() const {
  return static_cast<size_t>(
      std::count_if(connections_.begin(), connections_.end(),
                    [](const Connection& c) { return !c.closed; }));
}

// Closes the oldest connection that has not attached, so that only
// attached consoles can fill the table; false when every one has.
bool ConnectionTable::MakeRoom() {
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
void ConnectionTable::CloseIdle() {
  const int64_t now = MonotonicMilliseconds();
  for (auto& c : connections_) {
    if (!c.closed && !c.attached && now - c.since_ms >= limits_.attach_ms) {
      Dismiss(c, "no attach frame in time");
    }
  }
}

// Wakes the door's wait when the next connection that has not attached
// runs out of time, and not at all while there is none.
void ConnectionTable::ArmIdleTimer() {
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

void ConnectionTable::Read(Connection& c) {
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
    events_.Received(c, *frame);
    if (c.closed) return;
  }
  if (c.in.buffered() > limits_.input) Close(c);
}

void ConnectionTable::Flush(Connection& c) {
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

void ConnectionTable::Close(Connection& c) {
  if (c.closed) return;
  c.closed = true;
  // Closing the descriptor takes it out of the set in any case.
  (void)::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
  ::close(c.fd);
  if (c.attached) --attached_;
  events_.Closed(c);
  if (!listening_) {
    struct epoll_event event = {};
    event.events = EPOLLIN;
    event.data.fd = listener_.descriptor();
    listening_ = ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listener_.descriptor(),
                             &event) == 0;
  }
}

}  // namespace zantivo
