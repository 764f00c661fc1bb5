#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include "platform/line/cannot_start.h"
#include "platform/line/line_setting.h"
#include "platform/process/process.h"

namespace zantivo {
namespace {

// Long enough for a line that is merely slow, short enough that a stuck
// one does not hold the node.
constexpr int kRoomWaitMs = 1000;

}  // namespace

int CallerOutputOf(std::string_view line) {
  const std::optional<LineSetting> setting = ParseLineSetting(line);
  if (setting && setting->kind == LineSetting::Kind::kSocket &&
      KindOfDescriptor(setting->descriptor) == DescriptorKind::kSocket) {
    return setting->descriptor;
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
