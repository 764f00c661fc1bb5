#ifndef ZANTIVO_PLATFORM_LOG_SYSOP_LOG_POSIX_H_
#define ZANTIVO_PLATFORM_LOG_SYSOP_LOG_POSIX_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/sysop_log.h"
#include "platform/log/system_log.h"
#include "platform/log/visit_mark.h"

namespace zantivo {

struct SysopLogOptions {
  // Stands before each event: "zantivo: pkr.cfg: ...".
  std::string program = "zantivo";
  // The log file the sysop named (ZANTIVO_LOG); empty for none.
  std::string path;
  // The board's node number as given; empty when not known.
  std::string node;
  // A log file that would grow past this is first renamed to PATH.1 (the
  // one before is replaced), so the log never fills a disk.
  size_t max_bytes = 1024 * 1024;
  // Where a visit's mark is kept (VisitMark); empty for none.
  std::string marks_folder = {};
  // Where failures go besides: the system's log under `program`'s name
  // when null.
  std::shared_ptr<SystemLog> system_log = {};
  // Standard error takes every failure, whatever it is: for a command
  // line the sysop typed wrong, which only he reads.
  bool standard_error_always = false;
};

// The real log: each failure as one line in the system's log, and on
// standard error where that cannot reach the caller (StandardErrorIsTheSysops),
// and each event as one line appended to the log file with the local time,
// the node, the process and the caller. Each line is one write(2) to a file
// opened with O_APPEND, so lines of several nodes sharing one file never
// mix; a line that was cut (a full disk) is ended before the next one. A
// file that cannot be written is told once, as a failure.
class PosixSysopLog : public SysopLog {
 public:
  explicit PosixSysopLog(SysopLogOptions options);

  void Write(std::string_view event) override;
  void Note(std::string_view event) override;
  void SetCaller(std::string_view name) override;
  // Before its start line, each visit that started in `marks_folder` and
  // ended without a word is told as ended so.
  void VisitStarts(std::string_view event) override;
  void VisitEnds(std::string_view event) override;

  // The descriptors that reach the caller, empty while they are not known
  // (a line kind not understood, or one the door opens itself). Standard
  // error is written only while it cannot be one of them, so nothing meant
  // for the sysop reaches the caller's screen.
  void SetCallerDescriptors(std::vector<int> descriptors);
  // No caller is on standard input and output (the launch is refused for
  // that): standard output and error are the board's.
  void SetNoCallerHere() { no_caller_here_ = true; }

 private:
  void Log(std::string_view event, bool on_standard_error);
  bool StandardErrorIsFree() const;
  bool AppendToFile(const std::string& line);
  void WriteStandardError(const std::string& line) const;

  SysopLogOptions options_;
  std::string caller_;
  std::vector<int> caller_descriptors_;
  bool no_caller_here_ = false;
  bool told_file_failure_ = false;
  VisitMark mark_;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LOG_SYSOP_LOG_POSIX_H_
