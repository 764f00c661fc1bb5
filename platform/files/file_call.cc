/*
 * Ties each file step to a name and makes that name the context of a failure's Status, so a caller
 * can later ask which step failed. The names must stay distinct, because FailedAt tells failures
 * apart by them alone.
 */
#include "platform/files/file_call.h"

namespace zantivo {

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kOpen:
      return "open";
    case FileCall::kLock:
      return "lock";
    case FileCall::kSize:
      return "size";
    case FileCall::kRead:
      return "read";
    case FileCall::kWrite:
      return "write";
    case FileCall::kSync:
      return "fdatasync";
    case FileCall::kTruncate:
      return "truncate";
    case FileCall::kRename:
      return "rename";
    case FileCall::kSyncFolder:
      return "fsync folder";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

Status FileCallFailed(FileCall call, int error) {
  return Status::PosixError(FileCallName(call), error);
}

bool FailedAt(const Status& status, FileCall call) {
  return !status.ok() && status.context() == FileCallName(call);
}

}  // namespace zantivo
