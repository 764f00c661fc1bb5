/*
 * Checks the text, errno and ok flag of a Status over a table of cases, then how Within widens a
 * failure's context. The expected messages contain strerror's English wording.
 */
#include "platform/status.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace zantivo {
namespace {

TEST(StatusTest, SaysWhatWasBeingDoneAndWhy) {
  static const struct {
    const char* label;
    Status status;
    const char* text;
    int error;
  } kCases[] = {
      {"ok", Status(), "ok", 0},
      {"errno", Status::PosixError("open /srv/pkr.dat", ENOENT),
       "open /srv/pkr.dat: No such file or directory", ENOENT},
      {"own reason", Status::Invalid("open", "not a regular file"),
       "open: not a regular file", 0},
      {"no context", Status::Invalid("", "the file ended early"),
       "the file ended early", 0},
      {"errno lost", Status::PosixError("read", 0), "read: failed", 0},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.text, c.status.ToString()) << c.label;
    EXPECT_EQ(c.error, c.status.error()) << c.label;
    // The label is also the expectation here: the row named "ok" alone must report success.
    EXPECT_EQ(std::string(c.label) == "ok", c.status.ok()) << c.label;
  }
}

TEST(StatusTest, WithinPutsTheOuterStepInFront) {
  EXPECT_EQ("pkr.dat: write: No space left on device",
            Status::PosixError("write", ENOSPC).Within("pkr.dat").ToString());
  // An empty inner context is replaced by the outer one, so no second ": " appears.
  EXPECT_EQ("pkr.dat: no record",
            Status::Invalid("", "no record").Within("pkr.dat").ToString());
  EXPECT_EQ(ENOSPC, Status::PosixError("write", ENOSPC).Within("x").error());
  // Within returns an ok status unchanged, so callers may wrap a result without testing it first.
  EXPECT_TRUE(Status().Within("pkr.dat").ok());
}

}  // namespace
}  // namespace zantivo
