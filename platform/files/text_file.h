#ifndef ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_
#define ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_

#include <cstddef>
#include <optional>
#include <string>

namespace zantivo {

// The first `max_bytes` of a regular file (the files the door and the
// launcher read are a few short lines, so a huge file is never read whole),
// or nothing when it cannot be opened or read, with `why` (when given)
// saying so as the sysop reads it: "cannot read /bbs/node1/pkr.cfg: No such
// file or directory". Opening never waits: a FIFO, socket, device or folder
// where a file is expected counts as a file that cannot be read.
std::optional<std::string> ReadFileStart(const std::string& path,
                                         size_t max_bytes = 4096,
                                         std::string* why = nullptr);

// The `why` of a file that cannot be read, as ReadFileStart words it:
// "cannot read " and the path from the root (a relative one is shown from
// the working folder), then `reason`.
std::string CannotReadWhy(const std::string& path, const std::string& reason);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_
