#ifndef ZANTIVO_PLATFORM_LOG_SYSOP_LOG_POSIX_H_
#define ZANTIVO_PLATFORM_LOG_SYSOP_LOG_POSIX_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/sysop_log.h"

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
};

// The real log: each failure as one line on standard error, unless standard
// error is the caller's line, and each event as one line appended to the log file
// with the local time, the node, the process and the caller. Each line is
// one write(2) to a file opened with O_APPEND, so lines of several nodes
// sharing one file never mix. A file that cannot be written is told once on
// standard error (where allowed) and the events go on to standard error.
class PosixSysopLog : public SysopLog {
 public:
  explicit PosixSysopLog(SysopLogOptions options);

  void Write(std::string_view event) override;
  void Note(std::string_view event) override;
  void SetCaller(std::string_view name) override;

  // The descriptors that reach the caller. Standard error is written only
  // while it is not one of them, nor the same file or terminal as one, so
  // nothing meant for the sysop reaches the caller's screen.
  void SetCallerDescriptors(std::vector<int> descriptors);

 private:
  void Log(std::string_view event, bool on_standard_error);
  bool StandardErrorIsFree() const;
  bool AppendToFile(const std::string& line);
  void WriteStandardError(const std::string& line) const;

  SysopLogOptions options_;
  std::string caller_;
  std::vector<int> caller_descriptors_;
  bool told_file_failure_ = false;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LOG_SYSOP_LOG_POSIX_H_
