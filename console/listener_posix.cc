#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "console/listener.h"
#include "console/protocol.h"
#include "console/socket_lock.h"
#include "console/socket_path.h"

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

// Makes `path` free for this door's socket while the SocketLock is held:
// a stale socket is removed; a live one (`*taken`) or anything else is
// left alone, and false returned with `status`.
bool ClaimThePath(const std::string& path, const struct sockaddr_un& address,
                  Status* status, bool* taken) {
  switch (Probe(path, address)) {
    case Place::kLive:
      *taken = true;
      [[fallthrough]];
    case Place::kTaken:
      *status = Status::Invalid(
          "", "the name is taken (another door's console, or not a socket)");
      return false;
    case Place::kStale:
      if (::unlink(path.c_str()) != 0) {
        *status =
            Status::PosixError("cannot remove a stale socket: unlink", errno);
        return false;
      }
      return true;
    case Place::kFree:
      return true;
  }
  return true;
}

// The listening socket bound at `path`, mode 0600, with what was made in
// `made`; -1 with `status` when any step fails, and nothing left behind.
int BindListener(const std::string& path, const struct sockaddr_un& address,
                 struct stat* made, Status* status) {
  int listen_fd =
      ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd < 0) {
    *status = Status::PosixError("socket", errno);
    return -1;
  }
  // Made 0600 from the start, so no other user can connect in between.
  const mode_t old_mask = ::umask(077);
  const int bound =
      ::bind(listen_fd, reinterpret_cast<const struct sockaddr*>(&address),
             sizeof address);
  ::umask(old_mask);
  // The call that failed is named: a bind refused by the folder and a
  // chmod refused by the file system want different fixes.
  const char* failed = bound != 0                         ? "bind"
                       : ::chmod(path.c_str(), 0600) != 0 ? "chmod"
                       : ::lstat(path.c_str(), made) != 0 ? "lstat"
                       : ::listen(listen_fd, 8) != 0      ? "listen"
                                                          : nullptr;
  if (failed) {
    *status = Status::PosixError(failed, errno);
    if (bound == 0) ::unlink(path.c_str());
    ::close(listen_fd);
    return -1;
  }
  return listen_fd;
}

}  // namespace

std::unique_ptr<ConsoleListener> ConsoleListener::Open(const std::string& path,
                                                       Status* status,
                                                       bool* taken) {
  *taken = false;
  // Held open until the socket is bound: a long path is bound through it.
  const SocketPath name(path);
  struct sockaddr_un address;
  if (!FillAddress(name, &address)) {
    *status = Status::Invalid(
        "", "the path is longer than a socket's address can hold");
    return nullptr;
  }
  // Held until the socket is bound (or not): a door starting beside this
  // one waits, then finds this one's socket live.
  const SocketLock lock(path, status);
  if (!lock.held()) return nullptr;
  if (!ClaimThePath(path, address, status, taken)) return nullptr;
  struct stat made;
  const int fd = BindListener(path, address, &made, status);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ConsoleListener>(
      new ConsoleListener(path, fd, made.st_dev, made.st_ino));
}

ConsoleListener::~ConsoleListener() {
  ::close(fd_);
  struct stat info;
  if (::lstat(path_.c_str(), &info) == 0 &&
      static_cast<uint64_t>(info.st_dev) == device_ &&
      static_cast<uint64_t>(info.st_ino) == inode_) {
    ::unlink(path_.c_str());
  }
}

int ConsoleListener::Accept(Status* status) {
  for (;;) {
    const int fd =
        ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN) *status = Status::PosixError("accept4", errno);
      return -1;
    }
    // The socket's mode keeps other users out; its owner changing the mode
    // must not let them in either.
    struct ucred peer = {};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        (peer.uid != ::geteuid() && peer.uid != 0)) {
      RefuseConnection(fd, "not the door's user");
      continue;
    }
    return fd;
  }
}

void RefuseConnection(int fd, std::string_view why) {
  // What the console sent first is read, so that closing does not reset
  // the connection before it reads why.
  // Both are best effort: the connection closes whatever they did.
  char discard[256];
  (void)::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
  const std::string frame = EncodeFrame(FrameType::kRefused, why);
  (void)::send(fd, frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

}  // namespace zantivo
