#ifndef ZANTIVO_CONSOLE_NODE_LIST_H_
#define ZANTIVO_CONSOLE_NODE_LIST_H_

#include <optional>
#include <string>
#include <vector>

#include "console/protocol.h"

namespace zantivo {

// A node of the door's home with a visit in play.
struct NodeVisit {
  int node = 0;
  std::string folder;
  ServedStatus served;
};

// Inside the caller's time, counted across midnight as the door counts it,
// the minutes until it runs out (0 once it has, or for an allowance of 0 or
// less); kNoLimit for a day or more.
inline constexpr int kNoLimit = -1;
int MinutesLeft(int now_minute, int start_minute, int minutes_allowed);

// The node number of a folder named nodeN, N from 1 to 9999.
std::optional<int> NodeNumber(const std::string& folder_name);

// The list as zantivo-console prints it: a heading and one line a node.
std::string FormatNodeList(const std::vector<NodeVisit>& visits);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_NODE_LIST_H_
