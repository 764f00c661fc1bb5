#ifndef ZANTIVO_PLATFORM_FILES_FILE_CALL_H_
#define ZANTIVO_PLATFORM_FILES_FILE_CALL_H_

#include "platform/status.h"

namespace zantivo {

// The steps a shared file's call can fail in. The fake file system makes
// one of them fail; a caller asks which one did (FailedAt).
enum class FileCall {
  kOpen,
  kLock,
  kSize,
  kRead,
  kWrite,
  kSync,
  kTruncate,
  kRename,
  kSyncFolder  // the folder's entry of a file just renamed into it
};

// "open", "lock", "fdatasync", ... as a sysop reads them: the context of
// the Status that a FileSystem call fails with in that step.
const char* FileCallName(FileCall call);

// `call` failed with the system's `error`: the Status every FileSystem
// gives then, "write: No space left on device".
Status FileCallFailed(FileCall call, int error);

// True when `status` is the failure of `call`, as a FileSystem call gave
// it (not yet put Within anything). A refusal of the caller's own, such as
// a ledger record that is not there, names no step at all.
bool FailedAt(const Status& status, FileCall call);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_FILE_CALL_H_
