#ifndef ZANTIVO_PLATFORM_LOG_SYSTEM_LOG_H_
#define ZANTIVO_PLATFORM_LOG_SYSTEM_LOG_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zantivo {

// The system's own log (syslog): the one place a failure always reaches,
// whatever the log file and standard error can take. Only failures go
// there; a visit's start and end would put two lines per caller into a log
// the whole machine shares, and the log file holds them.
class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // One failure, already in its final form (SystemLogMessage).
  virtual void Failure(std::string_view message) = 0;
};

// The message for the system's log: `node 3 caller "Nora Player": WHAT: WHY`,
// with "-" for a node or caller not known yet. The tag and the pid are the
// system log's own.
std::string SystemLogMessage(std::string_view node, std::string_view caller,
                             std::string_view event);

// Keeps every message, for tests.
class RecordingSystemLog : public SystemLog {
 public:
  void Failure(std::string_view message) override {
    messages_.emplace_back(message);
  }
  std::vector<std::string> messages_;
};

// syslog(3) under `tag` ("zantivo", "zantivo-node"), facility LOG_USER
// (the door is a program a board runs, not a service of the machine), with
// the pid, at LOG_ERR. Never on standard error or the console.
std::unique_ptr<SystemLog> NewSyslog(const std::string& tag);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LOG_SYSTEM_LOG_H_
