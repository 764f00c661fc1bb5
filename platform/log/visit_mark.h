#ifndef ZANTIVO_PLATFORM_LOG_VISIT_MARK_H_
#define ZANTIVO_PLATFORM_LOG_VISIT_MARK_H_

#include <string>
#include <vector>

namespace zantivo {

// A small file a door keeps in its folder for as long as a visit lasts
// (`zantivo-visit-PID`, locked with flock and removed at the visit's end),
// so that a visit ended from outside without a word (SIGKILL, as some
// boards end a door on a hang-up) is found by the next door to start
// there. The lock goes with the process however it ends, so a mark whose
// lock can be taken is one no live door keeps, whatever became of its pid.
class VisitMark {
 public:
  VisitMark() = default;
  ~VisitMark();
  VisitMark(const VisitMark&) = delete;
  VisitMark& operator=(const VisitMark&) = delete;

  // Takes away the marks in `folder` that no live door holds, and returns
  // what each said ("pid 4242, started 2026-12-25 21:00:01, caller "Nora
  // Player""), oldest name first.
  static std::vector<std::string> TakeAbandoned(const std::string& folder);

  // Makes this process's mark in `folder`, saying `what`; false when the
  // folder takes no file, which changes nothing else.
  bool Make(const std::string& folder, const std::string& what);
  // Removes the mark made; nothing when none was.
  void Remove();

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LOG_VISIT_MARK_H_
