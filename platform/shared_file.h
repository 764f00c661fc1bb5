#ifndef ZANTIVO_PLATFORM_SHARED_FILE_H_
#define ZANTIVO_PLATFORM_SHARED_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zantivo {

// A file that several door processes read and write at once, such as the
// ledger. Locks belong to this open file, not to the process, so closing
// another descriptor of the same file never drops them. Closing releases
// every lock.
class SharedFile {
 public:
  enum class OpenStatus { kOpened, kMissing, kFailed };

  virtual ~SharedFile() = default;

  // Opens `path` for reading and writing. With `create`, a missing file is
  // made empty; an existing file is never truncated.
  static std::unique_ptr<SharedFile> Open(const std::string& path, bool create,
                                          OpenStatus* status);

  // Blocks until the byte range is locked; `length` 0 means to the end of
  // the file however far it grows.
  virtual bool LockShared(int64_t offset, int64_t length) = 0;
  virtual bool LockExclusive(int64_t offset, int64_t length) = 0;
  virtual void UnlockAll() = 0;

  virtual int64_t Size() = 0;
  // Reads exactly `n` bytes at `offset`, or fails.
  virtual bool ReadAt(int64_t offset, void* buffer, size_t n) = 0;
  // One positioned write of all `n` bytes, or fails.
  virtual bool WriteAt(int64_t offset, const void* data, size_t n) = 0;
  // Cuts the file to `size` bytes.
  virtual bool Truncate(int64_t size) = 0;
  // Makes written data durable.
  virtual bool Sync() = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_SHARED_FILE_H_
