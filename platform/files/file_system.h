#ifndef ZANTIVO_PLATFORM_FILES_FILE_SYSTEM_H_
#define ZANTIVO_PLATFORM_FILES_FILE_SYSTEM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/file_call.h"
#include "platform/status.h"

namespace zantivo {

// A regular file that several processes read and write at once, such as
// the ledger. Locks belong to this open file, not to the process, so
// closing another descriptor of the same file never drops them. Closing
// releases every lock. A failed call's Status has the step's name as its
// context (FileCallName) and the errno, so that a caller can ask which step
// failed (FailedAt).
class SharedFile {
 public:
  virtual ~SharedFile() = default;

  // Waits until the byte range is locked, or fails (EINTR) once a stop
  // signal came; `length` 0 means to the end of the file however far it
  // grows. A shared lock needs the file open for
  // reading, an exclusive one for writing.
  virtual Status LockShared(int64_t offset, int64_t length) = 0;
  virtual Status LockExclusive(int64_t offset, int64_t length) = 0;

  virtual Status Size(int64_t* size) = 0;
  // Reads exactly `n` bytes at `offset`; a file that ends first is a
  // failed read.
  virtual Status ReadAt(int64_t offset, void* buffer, size_t n) = 0;
  // Writes all `n` bytes at `offset`; what the system takes only in part
  // is tried again, so a failure names its errno (ENOSPC, EFBIG).
  virtual Status WriteAt(int64_t offset, const void* data, size_t n) = 0;
  // Cuts the file to `size` bytes.
  virtual Status Truncate(int64_t size) = 0;
  // Makes written data durable.
  virtual Status Sync() = 0;
};

// Where shared files come from: the POSIX one for the programs, a fake
// that can fail any call for tests.
class FileSystem {
 public:
  enum class Mode {
    kRead,         // reading only, never created
    kWrite,        // reading and writing, never created
    kWriteCreate,  // reading and writing, a missing file made empty
  };

  virtual ~FileSystem() = default;

  // Opens the regular file `path`; an existing file is never truncated.
  // Anything but a regular file (a FIFO, a device) fails to open, so that
  // nothing is ever taken as written that went nowhere.
  virtual Status Open(const std::string& path, Mode mode,
                      std::unique_ptr<SharedFile>* file) = 0;

  // Puts `bytes` at `path` as a new file that others may read (mode 0644):
  // written under a fresh name in the same folder, made durable and renamed
  // into place, so a reader sees the old file or the new one, never part
  // of either; the folder is synced after the rename, so the new name
  // outlives a crash too. A symbolic link at `path` is replaced, not
  // followed. On a failure `path` is as it was and no temporary file is
  // left, except when only the folder's sync fails (FileCall::kSyncFolder):
  // the new file is then in place but may not survive a crash.
  virtual Status Replace(const std::string& path, std::string_view bytes) = 0;

  // The first `max_bytes` of the regular file `path` (the set-up files are
  // a few short lines, so a huge file is never read whole), or nothing when
  // it cannot be opened or read, with `status` saying so as the sysop reads
  // it: "cannot read /bbs/node1/pkr.cfg: No such file or directory". Opening
  // never waits: a FIFO, socket, device or folder where a file is expected
  // counts as a file that cannot be read.
  virtual std::optional<std::string> ReadTextStart(const std::string& path,
                                                   size_t max_bytes,
                                                   Status* status) = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_FILE_SYSTEM_H_
