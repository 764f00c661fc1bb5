#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/files/text_file.h"
#include "text/printable.h"

namespace zantivo {
namespace {

// The path as the sysop finds it: a relative one is shown from the root,
// since a door started in the wrong folder is the usual reason.
std::string ShownPath(const std::string& path) {
  std::error_code failed;
  std::filesystem::path whole = std::filesystem::absolute(path, failed);
  return BlankControls(failed ? path : whole.string());
}

std::nullopt_t Fail(const std::string& path, const std::string& reason,
                    std::string* why) {
  if (why != nullptr) *why = CannotReadWhy(path, reason);
  return std::nullopt;
}

}  // namespace

std::string CannotReadWhy(const std::string& path, const std::string& reason) {
  return "cannot read " + ShownPath(path) + ": " + reason;
}

std::optional<std::string> ReadFileStart(const std::string& path,
                                         size_t max_bytes, std::string* why) {
  // Without O_NONBLOCK, opening a FIFO that nobody writes would wait for
  // ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail(path, std::strerror(errno), why);
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return Fail(path, "not a regular file", why);
  }
  std::string text(max_bytes, '\0');
  size_t got = 0;
  while (got < max_bytes) {
    ssize_t n = ::read(fd, text.data() + got, max_bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return Fail(path, std::strerror(error), why);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  return text;
}

}  // namespace zantivo
