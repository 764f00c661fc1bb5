#ifndef ZANTIVO_CONSOLE_VISIT_STATUS_H_
#define ZANTIVO_CONSOLE_VISIT_STATUS_H_

#include <string>

namespace zantivo {

// Who is playing, for the sysop's list of the visits in play. The session
// hands it over when it changes; the console server keeps and serves it.
struct VisitStatus {
  std::string caller_name;
  int time_on_minute = -1;  // minute of the day of the status bar's time on
  int start_minute = 0;     // minute of the day the caller's time began
  int minutes_allowed = 0;  // the caller's minutes from then
  bool bank_known = false;  // false until the caller's account is loaded
  double bank = 0;          // the caller's bank as the game shows it
};

// Told the latest facts of the visit each time they change (the caller
// drawn, the account loaded, each hand played).
class VisitObserver {
 public:
  virtual ~VisitObserver() = default;
  virtual void StatusChanged(const VisitStatus& status) = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_VISIT_STATUS_H_
