#ifndef ZANTIVO_TESTS_VISIT_FIXTURE_H_
#define ZANTIVO_TESTS_VISIT_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "door/dialogue.h"
#include "platform/fake_platform.h"
#include "platform/files/fake_file_system.h"
#include "platform/files/file_system_posix.h"
#include "session/visit.h"

namespace zantivo {

// A dialogue on the fake platform, configured as a remote caller whose
// dialogue is echoed locally (mode "I", COM1) unless told otherwise.
struct DialogueRig {
  explicit DialogueRig(std::string connection = "R   ",
                       std::string io_mode = "I", int16_t port_index = 0,
                       int64_t start_ms = At(12, 0));
  FakePlatform platform;
  Dialogue dialogue{platform};
};

// A folder of its own under the test temp dir (or /tmp when that is too
// deep for the door to name files in it), removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);

// A caller-file line with the fields at their fixed columns.
std::string CallerLine(const std::string& connection, const std::string& name,
                       const std::string& first_name);

// Keeps every status a visit publishes, in order.
struct StatusRecord : VisitObserver {
  void StatusChanged(const VisitStatus& status) override {
    statuses_.push_back(status);
  }
  std::vector<VisitStatus> statuses_;
};

// A whole visit on the fake: writes pkr.cfg and the caller file into a
// fresh folder (pkr.dat there too), then runs the door when Run is called.
class VisitRig {
 public:
  explicit VisitRig(const std::string& name = "Jane Doe",
                    const std::string& first_name = "Jane",
                    int minutes = 60, int64_t start_ms = At(12, 0),
                    const std::string& connection = "R   ");
  // Runs the visit; true when it reached its farewell.
  bool Run();

  TempDir dir;
  FakePlatform platform;
  // The folder's real files, through a fake that can fail any call.
  FakeFileSystem files{PosixFileSystem()};
  StatusRecord status_record;
  std::unique_ptr<Visit> visit;
};

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_VISIT_FIXTURE_H_
