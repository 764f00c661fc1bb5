#ifndef ZANTIVO_PLATFORM_FILES_FAKE_FILE_SYSTEM_H_
#define ZANTIVO_PLATFORM_FILES_FAKE_FILE_SYSTEM_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file_system.h"

namespace zantivo {

// A file system for tests that passes every call on to `target` (the real
// files of a test's folder) and makes chosen calls fail: the nth call of a
// kind from the moment the fault is set, with a chosen errno, once or from
// then on. Every call that reaches it is recorded in `calls`.
class FakeFileSystem : public FileSystem {
 public:
  explicit FakeFileSystem(FileSystem& target) : target_(target) {}

  // The `nth` call of `call` from now on (1: the very next) fails with
  // `error`, and with `stays` so does every later one.
  void Fail(FileCall call, int error, int nth = 1, bool stays = false);
  // Forgets every fault set.
  void Heal() { faults_.clear(); }

  Status Open(const std::string& path, Mode mode,
              std::unique_ptr<SharedFile>* file) override;
  // Recorded as "replace PATH"; a kRename fault fails it before anything
  // reaches the real files, a kSyncFolder fault after the real file is in
  // place.
  Status Replace(const std::string& path, std::string_view bytes) override;
  // Recorded as "read text PATH"; a kOpen or kRead fault fails it as the
  // real file would, with its errno in `status`.
  std::optional<std::string> ReadTextStart(const std::string& path,
                                           size_t max_bytes,
                                           Status* status) override;

  // What the door asked for, e.g. "open rw", "lock x 32+32", "size",
  // "read 0+64", "write 64+32", "fdatasync"; a failed call ends in " !".
  std::vector<std::string> calls;

  // Counts the call and, if a fault falls on it, returns its error (else 0).
  // For the files this fake opens.
  int Take(FileCall call);

 private:
  struct Fault {
    int error;
    int countdown;  // calls of this kind still to pass before it fails
    bool stays;
  };
  FileSystem& target_;
  std::map<FileCall, Fault> faults_;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_FILES_FAKE_FILE_SYSTEM_H_
