/*
 * Checks the time left, the folder names and the printed list against fixed values, with no clock
 * or folder read. The list is compared as one whole string, so a change to a column's width or to
 * the heading shows up here.
 */
#include "console/node_list.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

TEST(NodeListTest, MinutesLeftFollowTheDoorsClock) {
  static const struct {
    int now, start, allowed, left;
  } kCases[] = {
      {12 * 60, 12 * 60, 30, 30},
      {12 * 60 + 29, 12 * 60, 30, 1},
      {12 * 60 + 30, 12 * 60, 30, 0},  // the time is up
      {12 * 60 + 31, 12 * 60, 30, 0},
      {23 * 60 + 45, 23 * 60 + 30, 60, 45},  // ends after midnight
      {10, 23 * 60 + 30, 60, 20},
      {23 * 60, 21 * 60 + 30, 180, 90},  // across midnight from 21:30
      {12 * 60, 12 * 60, 0, 0},          // no time at all
      {12 * 60, 12 * 60, -5, 0},
      {12 * 60, 11 * 60, 1440, kNoLimit},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(MinutesLeft(c.now, c.start, c.allowed), c.left)
        << c.now << " from " << c.start << " for " << c.allowed;
  }
}

TEST(NodeListTest, NodeFoldersAndTheList) {
  EXPECT_EQ(NodeNumber("node3"), 3);
  EXPECT_EQ(NodeNumber("node9999"), 9999);
  for (const char* name :
       {"node", "node0", "node03", "node1x", "nodes", "x1"}) {
    EXPECT_FALSE(NodeNumber(name)) << name;
  }
  // Alice came on at 18:40 with 30 minutes and it is now 18:50, so 20 are left.
  NodeVisit alice{1, "/home/node1", {}};
  alice.served.now_minute = 18 * 60 + 50;
  alice.served.status = {"Alice Smith", 18 * 60 + 40, 18 * 60 + 40, 30,
                         true,          -350};
  NodeVisit bob{12, "/home/node12", {}};
  bob.served.now_minute = 18 * 60 + 50;
  // The literal is split after \x9b because the 1 that follows is a hex digit and would join the
  // escape. Both control characters must come out as spaces, which keeps the columns lined up, and
  // 1440 minutes must print as 24h+.
  bob.served.status = {
      "Bob\x1b[2JJ\x9b" "1mones", 9 * 60 + 5, 9 * 60 + 5, 1440, false, 0};
  EXPECT_EQ(FormatNodeList({alice, bob}),
            "node  caller                     time on  left      bank\n"
            "   1  Alice Smith                  18:40    20      -350\n"
            "  12  Bob [2JJ 1mones              09:05  24h+         -\n");
}

}  // namespace
}  // namespace zantivo
