#ifndef ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_
#define ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_

#include <string>

#include "platform/status.h"

namespace zantivo {

// Text files are read through FileSystem::ReadTextStart.

// What a file that cannot be read failed at, as FileSystem::ReadTextStart
// words it: "cannot read " and the path from the root (a relative one is
// shown from the working folder).
std::string CannotReadContext(const std::string& path);

// The file `path` could not be read: the system said `error`.
Status CannotRead(const std::string& path, int error);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_TEXT_FILE_H_
