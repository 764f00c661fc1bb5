#ifndef ZANTIVO_PLATFORM_FILES_FILE_STATUS_H_
#define ZANTIVO_PLATFORM_FILES_FILE_STATUS_H_

#include <string>

namespace zantivo {

// The calls a shared file can fail in.
enum class FileCall {
  kNone,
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

// "open", "lock", ... as a sysop reads them.
const char* FileCallName(FileCall call);

// What a file operation did: ok, or which call failed and why (the errno,
// or a reason of its own when the system gave none, such as a file that is
// not a regular file or a record that is not there).
class FileStatus {
 public:
  FileStatus() = default;  // ok

  static FileStatus Error(FileCall call, int error) {
    return FileStatus(call, error, "");
  }
  static FileStatus Invalid(FileCall call, std::string why) {
    return FileStatus(call, 0, std::move(why));
  }

  bool ok() const { return !failed_; }
  FileCall call() const { return call_; }
  int error() const { return error_; }  // 0 unless the system said why

  // E.g. "write: No space left on device", "open: not a regular file".
  std::string ToString() const;

 private:
  FileStatus(FileCall call, int error, std::string why)
      : failed_(true), call_(call), error_(error), why_(std::move(why)) {}

  bool failed_ = false;
  FileCall call_ = FileCall::kNone;
  int error_ = 0;
  std::string why_;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_FILE_STATUS_H_
