#ifndef ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_
#define ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_

#include <cstddef>
#include <optional>
#include <string>

namespace zantivo {

// Text files are read through FileSystem::ReadTextStart.

// The `why` of a file that cannot be read, as FileSystem::ReadTextStart
// words it: "cannot read " and the path from the root (a relative one is
// shown from the working folder), then `reason`.
std::string CannotReadWhy(const std::string& path, const std::string& reason);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_
