#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <charconv>

#include "platform/line/cannot_start.h"
#include "platform/process/process.h"

namespace zantivo {
namespace {

// Long enough for a line that is merely slow, short enough that a stuck
// one does not hold the node.
constexpr int kRoomWaitMs = 1000;

}  // namespace

int CallerOutputOf(std::string_view line) {
  if (line.starts_with("socket:")) {
    const std::string_view number = line.substr(7);
    int fd = -1;
    auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error == std::errc() && end == number.data() + number.size() &&
        KindOfDescriptor(fd) == DescriptorKind::kSocket) {
      return fd;
    }
  }
  return STDOUT_FILENO;
}

void SayCannotStart(int fd) {
  std::string_view rest = kCannotStartLine;
  while (!rest.empty()) {
    struct pollfd room = {fd, POLLOUT, 0};
    if (::poll(&room, 1, kRoomWaitMs) != 1 || (room.revents & POLLOUT) == 0) {
      return;
    }
    const ssize_t written = ::write(fd, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace zantivo
