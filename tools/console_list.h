#ifndef ZANTIVO_TOOLS_CONSOLE_LIST_H_
#define ZANTIVO_TOOLS_CONSOLE_LIST_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/console_protocol.h"

namespace zantivo {

// A node of the door's home with a visit in play.
struct NodeVisit {
  int node = 0;
  std::string folder;
  ServedStatus served;
};

// Minutes until the caller's time ends, by the door's clock test (0 once
// it has run out; a limit in the small hours counts as tomorrow's late in
// the evening).
int MinutesLeft(int now_minute, int end_minute);

// The node number of a folder named nodeN, N from 1 to 9999.
std::optional<int> NodeNumber(const std::string& folder_name);

// The list as zantivo-console prints it: a heading and one line a node.
std::string FormatNodeList(const std::vector<NodeVisit>& visits);

}  // namespace zantivo

#endif  // ZANTIVO_TOOLS_CONSOLE_LIST_H_
