#include "platform/line/line_kinds.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/line/caller_line.h"
#include "platform/line/descriptor_line.h"
#include "platform/line/line_setting.h"
#include "platform/line/rlogin_line.h"
#include "platform/line/telnet_line.h"
#include "platform/process/process.h"
#include "platform/process/stop_signals.h"
#include "platform/status.h"

namespace zantivo {
namespace {

// A board that starts the door and listens for it answers at once; a
// connection that has not come about in this time will not, and the node
// is better given back.
constexpr int64_t kConnectLimitMilliseconds = 10 * 1000;

// While a UNIX socket's listener has a full backlog the kernel offers
// nothing to wait on, so the connect is tried again after this pause.
constexpr int64_t kBacklogRetryMilliseconds = 100;

const std::string kTimedOut = "no answer in " +
                              std::to_string(kConnectLimitMilliseconds / 1000) +
                              " s";
constexpr char kStopped[] = "stopped by a signal";

// Connects the non-blocking socket `fd`, giving up at `deadline_ms` or at a
// stop signal.
Status ConnectBy(int fd, const struct sockaddr* address, socklen_t length,
                 int64_t deadline_ms) {
  for (;;) {
    if (StopSignalReceived() != 0) return Status::Invalid("", kStopped);
    const int64_t left = MillisecondsUntil(deadline_ms);
    if (left == 0) return Status::Invalid("", kTimedOut);
    if (::connect(fd, address, length) == 0) return {};
    if (errno == EINPROGRESS) {
      struct pollfd p = {fd, POLLOUT, 0};
      while (PollLettingInStops(&p, 1, MillisecondsUntil(deadline_ms)) <= 0) {
        if (StopSignalReceived() != 0) return Status::Invalid("", kStopped);
        if (MonotonicMilliseconds() >= deadline_ms) {
          return Status::Invalid("", kTimedOut);
        }
      }
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
      }
      if (error != 0) return Status::PosixError("", error);
      return {};
    }
    if (errno != EAGAIN && errno != EINTR) return Status::PosixError("", errno);
    PollLettingInStops(nullptr, 0, std::min(left, kBacklogRetryMilliseconds));
  }
}

// A TCP connection to the port the board opened for the door.
int ConnectTcp(std::string_view address, Status* status) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) {
    *status = Status::Invalid("", "no port: the form is connect:HOST:PORT");
    return -1;
  }
  std::string host(address.substr(0, colon));
  const std::string port(address.substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);  // [::1]:2323
  }
  const int64_t deadline = MonotonicMilliseconds() + kConnectLimitMilliseconds;
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
      error != 0) {
    *status = Status::Invalid("", ::gai_strerror(error));
    return -1;
  }
  int fd = -1;
  for (struct addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                  a->ai_protocol);
    if (fd < 0) {
      *status = Status::PosixError("", errno);
      continue;
    }
    *status = ConnectBy(fd, a->ai_addr, a->ai_addrlen, deadline);
    if (!status->ok()) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  return fd;
}

int ConnectUnix(std::string_view path, Status* status) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    *status = Status::Invalid(
        "", "a socket's path has 1 to " +
                std::to_string(sizeof address.sun_path - 1) + " bytes");
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *status = Status::PosixError("", errno);
    return -1;
  }
  *status = ConnectBy(fd, reinterpret_cast<struct sockaddr*>(&address),
                      sizeof address,
                      MonotonicMilliseconds() + kConnectLimitMilliseconds);
  if (!status->ok()) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A serial device in raw mode, 8 data bits, no parity, at the speed it has.
// The modem's carrier line is watched: CLOCAL is cleared so that a hang-up
// also wakes the door's wait.
int OpenSerial(const std::string& device, Status* status) {
  // Without O_NONBLOCK the open would wait for a carrier.
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *status = Status::PosixError(device, errno);
    return -1;
  }
  struct termios settings;
  if (::tcgetattr(fd, &settings) != 0) {
    *status =
        Status::Invalid(device, "not a serial line (" +
                                    std::string(std::strerror(errno)) + ")");
    ::close(fd);
    return -1;
  }
  const speed_t in_speed = ::cfgetispeed(&settings);
  const speed_t out_speed = ::cfgetospeed(&settings);
  ::cfmakeraw(&settings);
  settings.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CLOCAL);
  settings.c_cflag |= CS8 | CREAD | HUPCL;
  ::cfsetispeed(&settings, in_speed);
  ::cfsetospeed(&settings, out_speed);
  ::tcsetattr(fd, TCSANOW, &settings);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::unique_ptr<CallerLine> Telnet(int fd_in, int fd_out, bool negotiate,
                                   bool owned) {
  return NewTelnetLine(NewDescriptorLine(fd_in, fd_out, false, false, owned),
                       negotiate);
}

}  // namespace

std::unique_ptr<CallerLine> OpenCallerLine(std::string_view kind,
                                           int port_index, Status* status) {
  using Kind = LineSetting::Kind;
  const std::optional<LineSetting> line = ParseLineSetting(kind);
  if (!line) {
    // rlogin is left out: only the launcher that read the opening sets it.
    *status = Status::Invalid(
        "",
        "unknown kind (stdio, telnet, socket:N, connect:HOST:PORT, "
        "unix:PATH, serial or serial:DEVICE)");
    return nullptr;
  }
  int fd = -1;
  switch (line->kind) {
    case Kind::kStdio:
      // inetd, xinetd and systemd put a raw TCP connection here.
      if (KindOfDescriptor(0) == DescriptorKind::kSocket) {
        return Telnet(0, 1, true, false);
      }
      return NewDescriptorLine(0, 1, true, false, false);
    case Kind::kTelnet:
      return Telnet(0, 1, true, false);
    case Kind::kRLogin:
      // The launcher (--serve rlogin) has read the opening and answered it.
      return NewRLoginLine(NewDescriptorLine(0, 1, false, false, false));
    case Kind::kSocket: {
      // The board has negotiated already: the door only speaks the protocol.
      if (line->descriptor < 0) {
        *status = Status::Invalid("", "not a handle number");
        return nullptr;
      }
      const std::string handle = "handle " + std::to_string(line->descriptor);
      const DescriptorKind open = KindOfDescriptor(line->descriptor);
      if (open == DescriptorKind::kClosed) {
        *status = Status::Invalid("", handle + " is not open");
        return nullptr;
      }
      if (open != DescriptorKind::kSocket) {
        *status = Status::Invalid("", handle + " is not a socket");
        return nullptr;
      }
      return Telnet(line->descriptor, line->descriptor, false, false);
    }
    case Kind::kConnect:
      fd = ConnectTcp(line->address, status);
      break;
    case Kind::kUnix:
      fd = ConnectUnix(line->address, status);
      break;
    case Kind::kSerial:
      fd = OpenSerial(line->address.empty()
                          ? "/dev/ttyS" + std::to_string(port_index)
                          : line->address,
                      status);
      if (fd < 0) return nullptr;
      return NewDescriptorLine(fd, fd, false, true, true);
  }
  if (fd < 0) return nullptr;
  return NewDescriptorLine(fd, fd, false, false, true);
}

}  // namespace zantivo
