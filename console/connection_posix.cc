#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "console/connection.h"
#include "console/socket_path.h"
#include "platform/clock.h"

namespace zantivo {
namespace {

// A listener whose queue of connections is full answers a connect with
// EAGAIN at once; it is asked again this often until the time limit.
constexpr int kRetryMs = 20;

// What the console tells the sysop of `failure` at `path`; `error` is the
// errno that gave it.
Status Why(const std::string& path, ConsoleFailure failure, int error) {
  switch (failure) {
    case ConsoleFailure::kNoVisit:
      return Status::Invalid(
          path, error == ECONNREFUSED
                    ? "no door listening (left by a door that was killed)"
                    : "no visit in play there");
    case ConsoleFailure::kDenied:
      return Status::Invalid(path, "permission denied: run as the door's user");
    case ConsoleFailure::kNotAnswering:
      return Status::Invalid(path, "not answering");
    default:
      return Status::PosixError(path, error);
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
    *error = name.status().error() != 0 ? name.status().error() : ENAMETOOLONG;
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
int Connect(const std::string& path, int64_t deadline,
            ConsoleFailure* failure, Status* status) {
  for (;;) {
    int error = 0;
    const int fd = TryConnect(path, &error);
    if (fd >= 0) return fd;
    *failure = FailureOf(error);
    if (error != EAGAIN || MonotonicMilliseconds() >= deadline) {
      *status = Why(path, *failure, error);
      return -1;
    }
    ::poll(nullptr, 0, std::min(kRetryMs, MillisecondsUntil(deadline)));
  }
}

// Sends all of `bytes` on a non-blocking socket, waiting for room at most
// until `deadline`.
bool SendAll(int fd, std::string_view bytes, int64_t deadline) {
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
      if (MonotonicMilliseconds() < deadline && ::poll(&p, 1, MillisecondsUntil(deadline)) >= 0) {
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
  int64_t next_try = 0;
  FrameReader reader;
  bool done = false;
  StatusAnswer answer;

  void Finish(ConsoleFailure failure, Status error) {
    done = true;
    answer.failure = failure;
    answer.error = std::move(error);
  }

  void Try(int64_t now) {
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
        Finish(ConsoleFailure::kRefused,
               Status::Invalid(path, "refused: " + frame->payload));
        return;
      }
      if (frame->type == FrameType::kStatus) {
        answer.served = DecodeStatus(frame->payload);
        if (answer.served) {
          done = true;
        } else {
          Finish(ConsoleFailure::kOther,
                 Status::Invalid(path, "the door's answer is not understood"));
        }
        return;
      }
    }
    if (!open) {
      Finish(ConsoleFailure::kOther,
             Status::Invalid(path, "the door closed the connection"));
    }
  }
};

}  // namespace

std::vector<StatusAnswer> QueryConsoleStatuses(
    const std::vector<std::string>& paths, int timeout_ms) {
  const int64_t deadline = MonotonicMilliseconds() + timeout_ms;
  std::vector<StatusQuery> queries(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    queries[i].path = paths[i];
    queries[i].Try(MonotonicMilliseconds());
  }
  std::vector<struct pollfd> fds;
  std::vector<StatusQuery*> asked;
  for (;;) {
    fds.clear();
    asked.clear();
    int64_t wake = deadline;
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
    const int64_t now = MonotonicMilliseconds();
    if (now >= deadline) break;
    const int ready = ::poll(fds.data(), fds.size(),
                             static_cast<int>(std::max<int64_t>(0, wake - now)));
    if (ready < 0 && errno != EINTR) break;
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      if (fds[i].revents != 0) asked[i]->Read();
    }
    const int64_t after = MonotonicMilliseconds();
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

std::unique_ptr<ConsoleConnection> ConsoleConnection::Open(
    const std::string& path, Status* status, int timeout_ms) {
  ConsoleFailure failure = ConsoleFailure::kNone;
  const int fd =
      Connect(path, MonotonicMilliseconds() + timeout_ms, &failure, status);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ConsoleConnection>(new ConsoleConnection(fd, path));
}

ConsoleConnection::~ConsoleConnection() { ::close(fd_); }

bool ConsoleConnection::Send(FrameType type, std::string_view payload) {
  return SendBytes(EncodeFrame(type, payload));
}

bool ConsoleConnection::SendBytes(std::string_view bytes) {
  return SendAll(fd_, bytes, MonotonicMilliseconds() + 1000);
}

std::optional<Frame> ConsoleConnection::Receive(int timeout_ms) {
  const int64_t deadline = MonotonicMilliseconds() + timeout_ms;
  for (;;) {
    if (std::optional<Frame> frame = reader_.Next()) return frame;
    if (closed_) return std::nullopt;
    const int64_t left = deadline - MonotonicMilliseconds();
    struct pollfd p = {fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
      return std::nullopt;
    }
    closed_ = !ReadInto(fd_, reader_);
  }
}

std::optional<Frame> ConsoleConnection::Attach(int timeout_ms,
                                               Status* status) {
  const int64_t deadline = MonotonicMilliseconds() + timeout_ms;
  std::optional<Frame> first;
  if (SendAll(fd_, EncodeFrame(FrameType::kAttach, AttachPayload()),
              deadline)) {
    first = Receive(static_cast<int>(MillisecondsUntil(deadline)));
  } else {
    // The door refused and closed at once: its reason may be there still.
    closed_ = !ReadInto(fd_, reader_);
    first = reader_.Next();
  }
  if (first && first->type != FrameType::kRefused) return first;
  if (first) {
    *status = Status::Invalid(path_, "refused: " + first->payload);
  } else if (closed_) {
    *status = Status::Invalid(path_, "the door closed the connection");
  } else {
    *status = Why(path_, ConsoleFailure::kNotAnswering, 0);
  }
  return std::nullopt;
}

void ConsoleConnection::ReadReady() {
  if (!closed_) closed_ = !ReadInto(fd_, reader_);
}

bool ConsoleConnection::FlushQueued() {
  while (!queued_.empty()) {
    ssize_t put = ::send(fd_, queued_.data(), queued_.size(),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
    if (put > 0) {
      queued_.erase(0, static_cast<size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && errno == EAGAIN) {
      return true;
    } else {
      // The connection has ended; its end of stream is read next and
      // says why.
      queued_.clear();
      return false;
    }
  }
  return true;
}

}  // namespace zantivo
