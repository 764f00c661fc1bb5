/*
 * Puts the outcome of a file operation into words: ok, or the failed call's name and the reason.
 */
#include "platform/files/file_status.h"

#include <cstring>

namespace zantivo {

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kNone:
      return "ledger";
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
  return "?";
}

std::string FileStatus::ToString() const {
  if (ok()) return "ok";
  // The errno's text is copied at once, since a later strerror call may overwrite its buffer.
  const std::string why = why_.empty() ? std::strerror(error_) : why_;
  // Without a call the reason stands alone, so the name "ledger" never appears in this text.
  if (call_ == FileCall::kNone) return why;
  return std::string(FileCallName(call_)) + ": " + why;
}

}  // namespace zantivo
