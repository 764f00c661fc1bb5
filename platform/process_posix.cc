/*
 * Answers questions about a descriptor and about where the running program lies, and replaces this
 * process with another program. The functions share no state.
 */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/process.h"

namespace zantivo {

bool IsOpenSocket(long fd) {
  if (fd < 0 || fd > INT_MAX) return false;
  struct stat info;
  return ::fstat(static_cast<int>(fd), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the length it returns.
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string program(path, static_cast<size_t>(length));
  const size_t slash = program.rfind('/');
  return slash == std::string::npos ? "." : program.substr(0, slash);
}

// Returns only on failure, with the reason, since a successful execv replaces the process. The
// folder is entered first, so a relative `program` is found from there.
std::string ExecInFolder(const std::string& folder, const std::string& program,
                         const std::string& line) {
  if (::chdir(folder.c_str()) != 0) {
    return "cannot enter " + folder + ": " + ::strerror(errno);
  }
  ::setenv("ZANTIVO_LINE", line.c_str(), 1);
  char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
  ::execv(program.c_str(), arguments);
  return "cannot start " + program + ": " + ::strerror(errno);
}

}  // namespace zantivo
