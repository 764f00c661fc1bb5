/*
 * Keeps a visit's mark as a locked file and collects the marks whose lock has gone. Make creates,
 * locks and fills the file and holds its descriptor open, since the lock lasts only as long as
 * that. TakeAbandoned tries each mark's lock without waiting: success means the keeper is gone,
 * and the text is read before the file is unlinked.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/log/visit_mark.h"

namespace zantivo {
namespace {

constexpr std::string_view kPrefix = "zantivo-visit-";
// A mark holds one short line; more is not read.
constexpr size_t kMarkBytes = 512;

// A failed read gives empty text, so such a mark is still reported, as an empty string.
std::string ReadMark(int fd) {
  char text[kMarkBytes];
  const ssize_t got = ::pread(fd, text, sizeof text, 0);
  std::string said(text, got > 0 ? static_cast<size_t>(got) : 0);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) {
    said.pop_back();
  }
  return said;
}

}  // namespace

// Closes without unlinking: a mark not ended by Remove stays behind unlocked and is later taken as
// abandoned.
VisitMark::~VisitMark() {
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> VisitMark::TakeAbandoned(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const struct dirent* entry = ::readdir(dir)) {
      if (std::string_view(entry->d_name).starts_with(kPrefix)) {
        names.emplace_back(entry->d_name);
      }
    }
    ::closedir(dir);
  }
  // By bytes, not by number: the mark of pid 10 comes before that of pid 9.
  std::sort(names.begin(), names.end());
  std::vector<std::string> abandoned;
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    // O_NONBLOCK keeps a FIFO under a mark's name from hanging the open, and O_NOFOLLOW refuses a
    // symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC |
                                            O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat info;
    // Held: a live door's. Unlinked once locked: another door starting at
    // the same moment took it first.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 &&
        S_ISREG(info.st_mode) && info.st_nlink > 0) {
      abandoned.push_back(ReadMark(fd));
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  return abandoned;
}

bool VisitMark::Make(const std::string& folder, const std::string& what) {
  Remove();
  const std::string path =
      folder + "/" + std::string(kPrefix) + std::to_string(::getpid());
  const int fd = ::open(path.c_str(),
                        O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC |
                            O_NONBLOCK | O_NOCTTY,
                        0644);
  if (fd < 0) return false;
  const std::string line = what + "\n";
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
      ::write(fd, line.data(), line.size()) !=
          static_cast<ssize_t>(line.size())) {
    ::unlink(path.c_str());
    ::close(fd);
    return false;
  }
  // Set only on full success, so after a failure Remove has nothing to undo.
  path_ = path;
  fd_ = fd;
  return true;
}

// Unlinks while the lock is still held, so no other door can take an ended visit for an abandoned
// one.
void VisitMark::Remove() {
  if (fd_ < 0) return;
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  path_.clear();
}

}  // namespace zantivo
