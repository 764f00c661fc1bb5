/*
 * Chooses between the path itself and a /proc name through an open folder descriptor, which stays
 * open until the destructor even when the name fails.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include "console/socket_path.h"

namespace zantivo {

SocketPath::SocketPath(const std::string& path) {
  constexpr size_t kRoom = sizeof(sockaddr_un::sun_path);
  if (path.empty()) {
    status_ = Status::Invalid("", "no socket named");
    return;
  }
  if (path.size() < kRoom) {
    name_ = path;
    return;
  }
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    status_ = Status::Invalid(path, "the socket's name is too long");
    return;
  }
  // A slash at 0 means the root folder, which the substring would leave empty.
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    status_ = Status::PosixError(path, errno);
    return;
  }
  name_ = "/proc/self/fd/" + std::to_string(folder_) + path.substr(slash);
  // The folder part has shrunk, but a long last component can still overflow.
  if (name_.size() >= kRoom) {
    status_ = Status::Invalid(path, "the socket's name is too long");
  }
}

SocketPath::~SocketPath() {
  if (folder_ >= 0) ::close(folder_);
}

}  // namespace zantivo
