/*
 * Opens a boards file, judges its mode, reads its text and parses it, then checks that each
 * board's folder exists. A stage that fails fills `status` and returns nothing, closing the
 * descriptor if it is open. On success `status` is left as it was, so callers must go by the
 * returned optional.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/boards_file.h"

namespace zantivo {

std::optional<BoardsFile> LoadBoardsFile(const std::string& path,
                                         Status* status,
                                         std::vector<std::string>* warnings) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer and hang here before its type could
  // be checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *status = Status::PosixError("cannot read " + path, errno);
    return std::nullopt;
  }
  struct stat info;
  // Asking the descriptor, not the path, judges the very file that is read, even if the path is
  // renamed meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *status = Status::Invalid("", path + " is not a plain file");
    ::close(fd);
    return std::nullopt;
  }
  std::string warning;
  const Status mode = JudgeBoardsFileMode(info.st_mode & 07777, path, &warning);
  if (!mode.ok()) {
    *status = mode;
    ::close(fd);
    return std::nullopt;
  }
  if (!warning.empty()) warnings->push_back(warning);
  // The file is a few lines a board; a bound keeps a wrong path (a log)
  // from being read whole.
  constexpr size_t kMaxBytes = 1 << 20;
  std::string text;
  char bytes[8192];
  ssize_t n;
  while ((n = ::read(fd, bytes, sizeof bytes)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *status = Status::PosixError("cannot read " + path, errno);
      ::close(fd);
      return std::nullopt;
    }
    text.append(bytes, static_cast<size_t>(n));
    // Exactly 1 MiB passes; `text` can overshoot by at most one buffer.
    if (text.size() > kMaxBytes) {
      *status = Status::Invalid("", path + " is over 1 MiB: not a boards file");
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  Status parsed;
  std::optional<BoardsFile> file = ParseBoardsFile(text, &parsed);
  if (!file) {
    *status = parsed.Within(path);
    return std::nullopt;
  }
  for (const BoardEntry& board : file->boards) {
    struct stat folder;
    // stat follows links, so a link to a folder passes.
    if (::stat(board.folder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
      *status = Status::Invalid(path + ": line " + std::to_string(board.line),
                                "board " + board.tag + ": the folder " +
                                    board.folder + " is not there");
      return std::nullopt;
    }
  }
  return file;
}

}  // namespace zantivo
