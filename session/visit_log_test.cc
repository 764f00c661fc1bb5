// What the sysop's log is told of a visit: one line for each failure of
// set-up, then the visit's start and how it ended.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "ledger/real6.h"
#include "platform/line/cannot_start.h"
#include "session/visit.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

std::string Record(const std::string& name, double balance) {
  RecordBytes bytes = EncodeRecord({name, balance});
  return std::string(bytes.begin(), bytes.end());
}

TEST(VisitLogTest, EachSetUpFailureIsOneLineNamingItsCause) {
  const struct {
    const char* label;
    const char* config;  // pkr.cfg after its first line; null: no pkr.cfg
    bool caller_file;
    std::string event;  // with F for the folder
  } kCases[] = {
      {"no pkr.cfg", nullptr, true,
       "set-up: cannot read F/pkr.cfg: No such file or directory"},
      {"minutes", "I\r\nlots\r\n1\r\n", true,
       "F/pkr.cfg line 3: minutes allowed is not a whole number from -32768 "
       "to 32767: \"lots\""},
      {"port", "I\r\n60\r\n99999\r\n", true,
       "F/pkr.cfg line 4: COM port is not a whole number from -32768 to "
       "32767: \"99999\""},
      {"no caller file", "I\r\n60\r\n1\r\n", false,
       "set-up: caller file (F/pkr.cfg line 1): cannot read F/caller.txt: No "
       "such file or directory"},
  };
  for (const auto& c : kCases) {
    VisitRig rig;
    const std::string folder = rig.dir.path();
    if (c.config == nullptr) {
      std::filesystem::remove(rig.dir.File("pkr.cfg"));
    } else {
      WriteFile(rig.dir.File("pkr.cfg"),
                rig.dir.File("caller.txt") + "\r\n" + c.config);
    }
    if (!c.caller_file) std::filesystem::remove(rig.dir.File("caller.txt"));
    EXPECT_FALSE(rig.Run()) << c.label;
    std::string event = c.event;
    // From past each folder put in, which may itself end in F.
    for (size_t at = 0; (at = event.find("F/", at)) != std::string::npos;
         at += folder.size()) {
      event.replace(at, 1, folder);
    }
    EXPECT_EQ(rig.platform.log.events_, std::vector<std::string>{event})
        << c.label;
    // A failure: the system's log has it too.
    EXPECT_EQ(rig.platform.log.failures_, std::vector<std::string>{event})
        << c.label;
    // No path, no cause: only that the game cannot start.
    EXPECT_EQ(rig.platform.sent, kCannotStartLine) << c.label;
    EXPECT_FALSE(std::filesystem::exists(rig.dir.File("pkr.dat"))) << c.label;
  }
}

// The set-up files come through the file seam, so a failure the system
// gives (a disk error, a file the door may not read) is told as it is.
TEST(VisitLogTest, ASetUpFileTheSystemFailsIsToldWithItsErrno) {
  const struct {
    const char* label;
    FileCall call;
    int error;
    int nth;  // which call of its kind
    std::string event;  // with F for the folder
  } kCases[] = {
      {"pkr.cfg unreadable", FileCall::kRead, EIO, 1,
       "set-up: cannot read F/pkr.cfg: Input/output error"},
      {"caller file denied", FileCall::kOpen, EACCES, 2,
       "set-up: caller file (F/pkr.cfg line 1): cannot read F/caller.txt: "
       "Permission denied"},
  };
  for (const auto& c : kCases) {
    VisitRig rig;
    rig.files.Fail(c.call, c.error, c.nth);
    EXPECT_FALSE(rig.Run()) << c.label;
    std::string event = c.event;
    // From past each folder put in, which may itself end in F.
    for (size_t at = 0; (at = event.find("F/", at)) != std::string::npos;
         at += rig.dir.path().size()) {
      event.replace(at, 1, rig.dir.path());
    }
    EXPECT_EQ(rig.platform.log.events_, std::vector<std::string>{event})
        << c.label;
    EXPECT_EQ(rig.platform.sent, kCannotStartLine) << c.label;
  }
}

TEST(VisitLogTest, ACallerFilePathCutAt128CharactersIsTold) {
  VisitRig rig;
  const std::string long_path = rig.dir.path() + "/" + std::string(200, 'x');
  WriteFile(rig.dir.File("pkr.cfg"), long_path + "\r\nI\r\n60\r\n1\r\n");
  EXPECT_FALSE(rig.Run());
  ASSERT_EQ(rig.platform.log.events_.size(), 2u);
  EXPECT_EQ(rig.platform.log.events_[0],
            rig.dir.File("pkr.cfg") +
                " line 1: the caller file's path is cut at 128 characters");
  EXPECT_NE(rig.platform.log.events_[1].find(long_path.substr(0, 128) +
                                             ": No such file"),
            std::string::npos);
}

// A visit's start and end as the log has them, for each way a visit ends.
TEST(VisitLogTest, TheStartAndHowTheVisitEnded) {
  const std::string kStart = "visit starts: remote on stdio, 60 minutes allowed";
  const struct {
    const char* label;
    std::string keys;  // from 12:00:05
    int64_t drop_at;   // the carrier, or 0
    int64_t hang_up_at;  // a stop signal, or 0
    bool sysop_f5;
    std::string end;
  } kCases[] = {
      {"farewell", "nn\r0\rn", 0, 0, false,
       "visit ends: farewell, 1 hand, balance 0 at start, "},
      {"carrier", "nn\r0\ry", At(12, 1), 0, false,
       "visit ends: carrier lost, 1 hand, balance 0 at start, "},
      {"signal", "nn", 0, At(12, 1), false,
       "visit ends: stop signal SIGHUP, 0 hands, balance 0 at start, 0 at "
       "end; bank shown 1000 at start, 995 at end"},
      {"keyboard", "", 0, 0, false,
       "visit ends: keyboard time-out, 0 hands, bank not loaded"},
      {"sysop", "", 0, 0, true,
       "visit ends: sysop's F5, 0 hands, bank not loaded"},
  };
  for (const auto& c : kCases) {
    VisitRig rig;
    rig.platform.CallerTypes(At(12, 0, 5), c.keys);
    if (c.drop_at) rig.platform.DropCarrierAt(c.drop_at);
    if (c.hang_up_at) {
      // A stop signal takes the carrier with it, as on the real platform.
      rig.platform.DropCarrierAt(c.hang_up_at);
      rig.platform.HangUpAt(c.hang_up_at);
    }
    if (c.sysop_f5) rig.platform.SysopPresses(At(12, 0, 30), {0, kScanF5});
    rig.Run();
    const std::vector<std::string>& events = rig.platform.log.events_;
    ASSERT_EQ(events.size(), 2u) << c.label;
    EXPECT_EQ(events[0], kStart) << c.label;
    EXPECT_TRUE(events[1].starts_with(c.end)) << c.label << ": " << events[1];
    // Facts, kept out of the system's log.
    EXPECT_TRUE(rig.platform.log.failures_.empty()) << c.label;
    EXPECT_EQ(rig.platform.log.caller_, "Jane Doe") << c.label;
  }
}

TEST(VisitLogTest, TheTimeRunningOutInAWaitEndsTheVisitAsTimeOver) {
  VisitRig rig("Jane Doe", "Jane", 2);
  // A wait for room finds the time over while the balances are offered.
  rig.platform.CallerTypes(At(12, 0, 5), "n");
  rig.platform.TimeOverInWaitAt(At(12, 0, 10));
  EXPECT_FALSE(rig.Run());
  const std::string& sent = rig.platform.sent;
  EXPECT_NE(sent.find("Do you want to see the Bank Balances (Y/N)? \r\n\r\n"
                      "Jane, your playing time has expired.\r\n\r\n"
                      "\r\n\r\nThank-you for playing, Jane."),
            std::string::npos)
      << sent;
  ASSERT_EQ(rig.platform.log.events_.size(), 2u);
  EXPECT_EQ(rig.platform.log.events_[1],
            "visit ends: time over, 0 hands, bank not loaded");
  // What the waits ask: over once the two minutes are.
  ASSERT_TRUE(rig.platform.time_over_check);
  rig.platform.now_ms = At(12, 1, 59);
  EXPECT_FALSE(rig.platform.time_over_check());
  rig.platform.now_ms = At(12, 2);
  EXPECT_TRUE(rig.platform.time_over_check());
}

TEST(VisitLogTest, TimeOverIsTheEndOfAVisitWithNoTimeLeft) {
  VisitRig rig("Jane Doe", "Jane", 0);
  rig.platform.CallerTypes(At(12, 0, 5), "nn\r0\r");
  EXPECT_TRUE(rig.Run());
  ASSERT_EQ(rig.platform.log.events_.size(), 2u);
  EXPECT_EQ(rig.platform.log.events_[0],
            "visit starts: remote on stdio, 0 minutes allowed");
  EXPECT_TRUE(rig.platform.log.events_[1].starts_with(
      "visit ends: time over, 1 hand, balance 0 at start, "));
}

// The end line's balance is the one the ledger holds, as the ledger tool
// lists it; the bank the caller was shown is named beside it where the two
// differ (the stake advanced to a poor caller, a hand cut short).
TEST(VisitLogTest, TheEndLineGivesTheBalanceTheLedgerHolds) {
  const struct {
    const char* label;
    double balance;  // in the ledger before; below 0: a new caller
    std::string keys;
    bool hang_up;  // in the first hand
    bool shown_differs;
  } kCases[] = {
      {"hang-up in the first hand", 1075, "nn", true, true},
      {"farewell", 2500, "nn\r0\rn", false, false},
      {"new caller, below zero", -1, "nn\r0\rn", false, true},
      {"caller in debt", -640, "nn\r0\rn", false, true},
  };
  for (const auto& c : kCases) {
    VisitRig rig;
    if (c.balance >= 0 || c.balance < -1) {
      WriteFile(rig.dir.File("pkr.dat"),
                Record("", 0) + Record("Jane Doe", c.balance));
    }
    rig.platform.CallerTypes(At(12, 0, 5), c.keys);
    if (c.hang_up) {
      rig.platform.DropCarrierAt(At(12, 1));
      rig.platform.HangUpAt(At(12, 1));
    }
    rig.Run();
    const std::string ledger = ReadFile(rig.dir.File("pkr.dat"));
    ASSERT_EQ(ledger.size(), 64u) << c.label;
    RecordBytes bytes;
    std::copy_n(ledger.begin() + 32, 32, bytes.begin());
    const std::string held = AmountText(DecodeRecord(bytes).Balance);
    const std::string& end = rig.platform.log.events_.back();
    const size_t at = end.find(" at start, ");
    ASSERT_NE(at, std::string::npos) << c.label << ": " << end;
    EXPECT_EQ(end.substr(at + 11, held.size() + 7), held + " at end")
        << c.label << ": " << end;
    EXPECT_EQ(end.find("; bank shown ") != std::string::npos, c.shown_differs)
        << c.label << ": " << end;
  }
}

}  // namespace
}  // namespace zantivo
