#include <syslog.h>

#include "platform/log/system_log.h"

namespace zantivo {
namespace {

class Syslog : public SystemLog {
 public:
  explicit Syslog(const std::string& tag) : tag_(tag) {
    // No LOG_CONS, no LOG_PERROR: the console and standard error may be
    // the caller's. The tag must outlive every later syslog() call.
    ::openlog(tag_.c_str(), LOG_PID, LOG_USER);
  }
  ~Syslog() override { ::closelog(); }

  void Failure(std::string_view message) override {
    ::syslog(LOG_ERR, "%.*s", static_cast<int>(message.size()), message.data());
  }

 private:
  std::string tag_;
};

}  // namespace

std::unique_ptr<SystemLog> NewSyslog(const std::string& tag) {
  return std::make_unique<Syslog>(tag);
}

}  // namespace zantivo
