/*
 * Checks the clock arithmetic, the folder names and the printed table behind the console's list of
 * nodes.
 */
#include "tools/console_list.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

TEST(ConsoleListTest, MinutesLeftFollowTheDoorsClock) {
  // An end of 30 is 00:30. At 23:45, minute 1425, it counts as tomorrow's 1470 and leaves 45; at
  // 21:30 it is not carried over, so nothing is left.
  static const struct {
    int now, end, left;
  } kCases[] = {
      {12 * 60, 12 * 60 + 30, 30},
      {12 * 60 + 30, 12 * 60 + 30, 0},  // the time is up
      {12 * 60 + 31, 12 * 60 + 30, 0},
      {23 * 60 + 45, 30, 45},  // ends after midnight
      {10, 30, 20},
      {21 * 60 + 30, 30, 0},  // counted as used up from the start
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MinutesLeft(c.now, c.end), c.left) << c.now << " to " << c.end;
  }
}

TEST(ConsoleListTest, NodeFoldersAndTheList) {
  EXPECT_EQ(NodeNumber("node3"), 3);
  EXPECT_EQ(NodeNumber("node9999"), 9999);
  // A leading zero is refused, so a node number matches just one folder name.
  for (const char* name :
       {"node", "node0", "node03", "node1x", "nodes", "x1"}) {
    EXPECT_FALSE(NodeNumber(name)) << name;
  }
  NodeVisit alice{1, "/home/node1", {}};
  alice.served.now_minute = 18 * 60 + 50;
  alice.served.status = {"Alice Smith", 18 * 60 + 40, 19 * 60 + 10, true, -350};
  NodeVisit bob{12, "/home/node12", {}};
  bob.served.now_minute = 18 * 60 + 50;
  // Time left is 19:00 less 18:50, 10 minutes. The false makes the bank column show "-" instead of
  // 0.
  bob.served.status = {"Bob\x1b[2JJones", 9 * 60 + 5, 19 * 60, false, 0};
  EXPECT_EQ(FormatNodeList({alice, bob}),
            "node  caller                     time on  left      bank\n"
            "   1  Alice Smith                  18:40    20      -350\n"
            "  12  Bob [2JJones                 09:05    10         -\n");
}

}  // namespace
}  // namespace zantivo
