/*
 * Puts a layer over another file system that counts calls, makes chosen ones fail and logs the
 * outcomes. A file opened here comes back wrapped; the wrapper asks the file system that opened it
 * for faults and logs there too, so an nth call is counted over all its open files together. An
 * operation first asks Take for a fault, then runs the real call or makes up the failure, and logs
 * last. The wrapper holds its file system by reference and must not outlive it.
 */
#include "platform/files/fake_file_system.h"

#include "platform/files/text_file.h"

namespace zantivo {
namespace {

std::string Range(int64_t offset, int64_t length) {
  return std::to_string(offset) + "+" + std::to_string(length);
}

class FakeSharedFile : public SharedFile {
 public:
  FakeSharedFile(FakeFileSystem& files, std::unique_ptr<SharedFile> file)
      : files_(files), file_(std::move(file)) {}

  Status LockShared(int64_t offset, int64_t length) override {
    return Call(FileCall::kLock, "lock s " + Range(offset, length),
                [&] { return file_->LockShared(offset, length); });
  }
  Status LockExclusive(int64_t offset, int64_t length) override {
    return Call(FileCall::kLock, "lock x " + Range(offset, length),
                [&] { return file_->LockExclusive(offset, length); });
  }
  Status Size(int64_t* size) override {
    return Call(FileCall::kSize, "size", [&] { return file_->Size(size); });
  }
  Status ReadAt(int64_t offset, void* buffer, size_t n) override {
    return Call(FileCall::kRead,
                "read " + Range(offset, static_cast<int64_t>(n)),
                [&] { return file_->ReadAt(offset, buffer, n); });
  }
  Status WriteAt(int64_t offset, const void* data, size_t n) override {
    return Call(FileCall::kWrite,
                "write " + Range(offset, static_cast<int64_t>(n)),
                [&] { return file_->WriteAt(offset, data, n); });
  }
  Status Truncate(int64_t size) override {
    return Call(FileCall::kTruncate, "truncate " + std::to_string(size),
                [&] { return file_->Truncate(size); });
  }
  Status Sync() override {
    return Call(FileCall::kSync, "fdatasync", [&] { return file_->Sync(); });
  }

 private:
  // A failed call never reaches the real file: a failed write writes
  // nothing, a failed sync leaves what was written in place.
  template <typename Real>
  Status Call(FileCall call, std::string what, Real real) {
    // Take comes first because it uses up a countdown even when the call goes through. The log
    // entry waits for the result, so a real failure gets the same " !" as a planted one.
    const int error = files_.Take(call);
    Status status = error ? FileCallFailed(call, error) : real();
    files_.calls.push_back(what + (status.ok() ? "" : " !"));
    return status;
  }

  FakeFileSystem& files_;
  std::unique_ptr<SharedFile> file_;
};

}  // namespace

void FakeFileSystem::Fail(FileCall call, int error, int nth, bool stays) {
  // Replaces an earlier fault of the same kind, so a kind has at most one. An nth of 3 is stored
  // as countdown 2: two calls pass, taking it to 1 and 0, and the third fails.
  faults_[call] = {error, nth - 1, stays};
}

int FakeFileSystem::Take(FileCall call) {
  auto fault = faults_.find(call);
  if (fault == faults_.end()) return 0;
  if (fault->second.countdown > 0) {
    --fault->second.countdown;
    return 0;
  }
  const int error = fault->second.error;
  // A fault that stays keeps its countdown of 0, so later calls fail too until Heal or a new Fail.
  if (!fault->second.stays) faults_.erase(fault);
  return error;
}

Status FakeFileSystem::Open(const std::string& path, Mode mode,
                            std::unique_ptr<SharedFile>* file) {
  // Indexed by the value of Mode, so the order must match its enumerators.
  static const char* const kModes[] = {"r", "rw", "rw+create"};
  const int error = Take(FileCall::kOpen);
  std::unique_ptr<SharedFile> real;
  Status status = error ? FileCallFailed(FileCall::kOpen, error)
                        : target_.Open(path, mode, &real);
  calls.push_back(std::string("open ") + kModes[static_cast<int>(mode)] +
                   (status.ok() ? "" : " !"));
  if (status.ok())
    *file = std::make_unique<FakeSharedFile>(*this, std::move(real));
  return status;
}

Status FakeFileSystem::Replace(const std::string& path,
                               std::string_view bytes) {
  const int error = Take(FileCall::kRename);
  Status status = error ? FileCallFailed(FileCall::kRename, error)
                        : target_.Replace(path, bytes);
  if (status.ok()) {
    // Asked only after the replace succeeded, so a failed one does not use up a kSyncFolder
    // countdown.
    if (const int sync_error = Take(FileCall::kSyncFolder)) {
      status = FileCallFailed(FileCall::kSyncFolder, sync_error);
    }
  }
  calls.push_back("replace " + path + (status.ok() ? "" : " !"));
  return status;
}

std::optional<std::string> FakeFileSystem::ReadTextStart(
    const std::string& path, size_t max_bytes, Status* status) {
  int error = Take(FileCall::kOpen);
  // A planted open failure leaves the read uncounted, as no read would have followed.
  if (error == 0) error = Take(FileCall::kRead);
  std::optional<std::string> text;
  if (error != 0) {
    if (status != nullptr) *status = CannotRead(path, error);
  } else {
    text = target_.ReadTextStart(path, max_bytes, status);
  }
  calls.push_back("read text " + path + (text ? "" : " !"));
  return text;
}

}  // namespace zantivo
