/*
 * Supplies one shared log that drops every event; VisitStarts and VisitEnds end in the empty Note
 * too.
 */
#include "platform/log/sysop_log.h"

namespace zantivo {
namespace {

class DiscardingLog : public SysopLog {
 public:
  void Write(std::string_view) override {}
  void Note(std::string_view) override {}
  void SetCaller(std::string_view) override {}
};

}  // namespace

SysopLog& DiscardingSysopLog() {
  static DiscardingLog log;
  return log;
}

}  // namespace zantivo
