/*
 * Prints a table of the nodes with a visit in play, and supplies the two small calculations behind
 * it: the minutes a caller has left and the node number held in a folder name. FormatNodeList
 * takes visits already collected, works out the time left from the minute served with each status,
 * and adds one line a visit in the order given.
 */
#include "console/node_list.h"

#include <charconv>
#include <cstdio>

#include "platform/clock.h"
#include "text/money_text.h"
#include "text/printable.h"

namespace zantivo {

int MinutesLeft(int now_minute, int start_minute, int minutes_allowed) {
  // Elapsed time is counted within one day, so an allowance of 1440 or more could never be seen to
  // run out.
  if (minutes_allowed >= 1440) return kNoLimit;
  // From 23:30 (1410) to 00:10 (10) is 40 minutes, which leaves 20 of an allowance of 60.
  const int elapsed = MinutesOfDayBetween(start_minute, now_minute);
  return elapsed < minutes_allowed ? minutes_allowed - elapsed : 0;
}

std::optional<int> NodeNumber(const std::string& folder_name) {
  if (!folder_name.starts_with("node") || folder_name.size() == 4) {
    return std::nullopt;
  }
  const char* first = folder_name.data() + 4;
  const char* last = folder_name.data() + folder_name.size();
  int node = 0;
  auto [end, error] = std::from_chars(first, last, node);
  // Requiring the digits to reach the end refuses "node1x", and refusing a leading zero gives each
  // node a single spelling, so "node03" is not node 3.
  if (error != std::errc() || end != last || node < 1 || node > 9999 ||
      *first == '0') {
    return std::nullopt;
  }
  return node;
}

std::string FormatNodeList(const std::vector<NodeVisit>& visits) {
  std::string text =
      "node  caller                     time on  left      bank\n";
  for (const NodeVisit& visit : visits) {
    const VisitStatus& status = visit.served.status;
    // Stays as dashes when the minute is outside 0 to 1439.
    char time_on[8] = "--:--";
    if (status.time_on_minute >= 0 && status.time_on_minute < 1440) {
      std::snprintf(time_on, sizeof time_on, "%02d:%02d",
                    status.time_on_minute / 60, status.time_on_minute % 60);
    }
    const std::string bank = status.bank_known ? AmountText(status.bank) : "-";
    // The name as the status bar shows it: at most 25 characters, and no
    // control characters to upset the sysop's terminal.
    const std::string name = BlankControls(status.caller_name.substr(0, 25));
    const int minutes = MinutesLeft(
        visit.served.now_minute, status.start_minute, status.minutes_allowed);
    char left[16] = "24h+";
    if (minutes != kNoLimit) std::snprintf(left, sizeof left, "%d", minutes);
    char line[160];
    std::snprintf(line, sizeof line, "%4d  %-25s    %5s  %4s  %8s\n",
                  visit.node, name.c_str(), time_on, left, bank.c_str());
    text += line;
  }
  return text;
}

}  // namespace zantivo
