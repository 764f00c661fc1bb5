/*
 * Returns up to `max_bytes` from the start of a regular file, or nothing when it cannot be opened,
 * examined or read.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text_file.h"

namespace zantivo {

std::optional<std::string> ReadFileStart(const std::string& path,
                                         size_t max_bytes) {
  // Without O_NONBLOCK, opening a FIFO that nobody writes would wait for
  // ever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text(max_bytes, '\0');
  size_t got = 0;
  // A read may give fewer bytes than asked, so reading goes on until the limit or the end of the
  // file.
  while (got < max_bytes) {
    ssize_t n = ::read(fd, text.data() + got, max_bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Drops the unused zero bytes; an empty file gives an empty string.
  text.resize(got);
  return text;
}

}  // namespace zantivo
