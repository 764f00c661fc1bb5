#ifndef ZANTIVO_PLATFORM_FILES_POSIX_FILE_SYSTEM_H_
#define ZANTIVO_PLATFORM_FILES_POSIX_FILE_SYSTEM_H_

#include "platform/files/shared_file.h"

namespace zantivo {

// The real files, with open-file-description locks. It holds no state, so
// one instance serves the whole process.
FileSystem& PosixFileSystem();

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_POSIX_FILE_SYSTEM_H_
