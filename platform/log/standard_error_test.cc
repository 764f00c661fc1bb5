/*
 * Checks the decision on standard error from made-up facts, so no real descriptor is opened.
 * Several cases differ only in `no_caller_here`, which is tested before anything else and can turn
 * a refusal into consent.
 */
#include "platform/log/standard_error.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

TEST(StandardErrorTest, OnlyWhereItCannotReachTheCaller) {
  using K = DescriptorKind;
  static const struct {
    const char* label;
    // Filled by position: kind, callers_known, shares_a_callers, no_caller_here. The board's
    // output file sets the last two together and is still the sysop's, while a socket or a closed
    // descriptor is refused even with no caller present.
    StandardErrorFacts facts;
    bool sysops;
  } kCases[] = {
      {"a file of the board's", {K::kFile, true, false, false}, true},
      {"/dev/null", {K::kDevice, false, false, false}, true},
      {"the file the caller's output goes to",
       {K::kFile, true, true, false},
       false},
      {"a pipe the board may copy to the caller",
       {K::kPipe, true, false, false},
       false},
      {"a pipe, no caller on 0 and 1", {K::kPipe, false, false, true}, true},
      {"the board's output file, no caller on 0 and 1",
       {K::kFile, true, true, true},
       true},
      {"the caller's own terminal", {K::kTerminal, true, true, false}, false},
      {"a terminal, the caller on a socket",
       {K::kTerminal, true, false, false},
       true},
      {"a terminal, the line not understood",
       {K::kTerminal, false, false, false},
       false},
      {"a terminal, no caller on 0 and 1",
       {K::kTerminal, false, false, true},
       true},
      {"a socket", {K::kSocket, true, false, false}, false},
      {"a socket, no caller on 0 and 1",
       {K::kSocket, false, false, true},
       false},
      {"closed", {K::kClosed, true, false, true}, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(StandardErrorIsTheSysops(c.facts), c.sysops) << c.label;
  }
}

}  // namespace
}  // namespace zantivo
