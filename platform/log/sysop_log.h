#ifndef ZANTIVO_PLATFORM_LOG_SYSOP_LOG_H_
#define ZANTIVO_PLATFORM_LOG_SYSOP_LOG_H_

#include <string>
#include <string_view>
#include <vector>

namespace zantivo {

// Where everything the sysop must know goes: a file that cannot be read, a
// figure refused, a line that cannot be opened, a ledger write that failed,
// how each visit began and ended. One event is one line, "WHAT: WHY", with
// no program name and no line end; the log adds those, and in its file the
// time, the node, the process and the caller. Writing the log never fails
// as far as its callers can tell: a log that cannot be written changes
// nothing in the visit.
class SysopLog {
 public:
  virtual ~SysopLog() = default;

  // Something the sysop must act on (a failure): also in the system's log,
  // and on standard error where that cannot reach the caller.
  virtual void Write(std::string_view event) = 0;
  // A fact for the log file only (a visit's start and end), which would
  // only crowd a board's own log.
  virtual void Note(std::string_view event) = 0;
  // A visit's start and end: facts like Note's, between which the log
  // keeps a mark of the visit where the door runs, so that a visit ended
  // from outside without a word is told at the next start there.
  virtual void VisitStarts(std::string_view event) { Note(event); }
  virtual void VisitEnds(std::string_view event) { Note(event); }
  // The caller the events from now on are about (the full name, as the
  // board's drop file or the caller file gives it).
  virtual void SetCaller(std::string_view name) = 0;
};

// A log that keeps every event, for tests: `events_` in order, each as it
// was given to Write or Note, and the failures alone in `failures_`.
class RecordingSysopLog : public SysopLog {
 public:
  void Write(std::string_view event) override {
    events_.emplace_back(event);
    failures_.emplace_back(event);
  }
  void Note(std::string_view event) override { events_.emplace_back(event); }
  void SetCaller(std::string_view name) override { caller_ = name; }

  std::vector<std::string> events_;
  // The failures alone: what the system's log would be given.
  std::vector<std::string> failures_;
  std::string caller_;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LOG_SYSOP_LOG_H_
