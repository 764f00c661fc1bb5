/*
 * Drives a Dialogue against a scripted platform that keeps its own clock, so hours of waiting run
 * without real time. A test first schedules caller bytes, sysop keys or a lost line at moments of
 * that clock, then calls into the dialogue, whose waits move the clock on to whatever is due next.
 * Results are read back from the bytes sent to the caller, the rows and cursor of the local
 * screen, and the time at which a wait ended. Events that end a visit surface as a VisitEnded
 * exception out of the input call.
 */
#include "door/dialogue.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/visit_end.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// The exact bytes an ending message puts on the caller's line. Comparing all of `sent` with this
// also catches stray output before or after the message.
std::string Event(const std::string& message) {
  return "\r\n\r\n" + message + "\r\n\r\n";
}

TEST(DialogueOutputTest, EchoRulesByMode) {
  static const struct {
    const char* connection;
    const char* io_mode;
    bool sent;
    bool echoed;
  } kCases[] = {
      {"L   ", "X", false, true},  // local: echoed whatever the mode
      {"L   ", "I", false, true},
      {"R   ", "I", true, true},
      {"R   ", "X", true, false},
      {"R   ", "", true, false},
      {"l   ", "i", true, false},  // neither is upper case
  };
  for (const auto& c : kCases) {
    DialogueRig rig(c.connection, c.io_mode);
    // Row 22 is the bottom of the scrolling window, so the line end pushes the text up to row 21,
    // where the check looks for it.
    rig.dialogue.SetCursor(1, 22);
    rig.dialogue.DoorWriteLn("Hello");
    SCOPED_TRACE(std::string(c.connection) + "/" + c.io_mode);
    EXPECT_EQ(rig.platform.sent, c.sent ? "Hello\r\n" : "");
    EXPECT_EQ(rig.platform.screen.RowText(21).substr(0, 5),
              c.echoed ? "Hello" : "     ");
    // The window scrolls in every mode, and the cursor comes back to row 22.
    EXPECT_EQ(rig.platform.screen.cursor_column(), 1);
    EXPECT_EQ(rig.platform.screen.cursor_row(), 22);
  }
}

TEST(DialogueOutputTest, CutsAt80AndLeavesRows23To25Alone) {
  DialogueRig rig;
  Dialogue& dialogue = rig.dialogue;
  // The status text sits below the window before anything scrolls, so finding it on row 24
  // afterwards shows that only the window moved.
  rig.platform.screen.MoveCursor(1, 24);
  rig.platform.WriteLocal("status");
  dialogue.SetCursor(1, 22);
  const std::string text(100, 'a');
  dialogue.DoorWriteLn(text);
  // The limit of 80 applies to the text alone: the line end follows the cut and is still sent.
  EXPECT_EQ(rig.platform.sent, std::string(80, 'a') + "\r\n");
  // 80 characters fill row 22 and carry the cursor to row 23. The line end must then scroll only
  // once, or the text would land on row 20.
  EXPECT_EQ(rig.platform.screen.RowText(21), std::string(80, 'a'));
  EXPECT_EQ(rig.platform.screen.RowText(23), std::string(80, ' '));
  EXPECT_EQ(rig.platform.screen.RowText(24).substr(0, 6), "status");

  // A write without a line end that fills row 22 leaves the cursor on 23.
  dialogue.DoorWrite(std::string(80, 'b'));
  EXPECT_EQ(rig.platform.screen.cursor_row(), 23);
  EXPECT_EQ(rig.platform.screen.cursor_column(), 1);
  // The line end comes in a separate call here, with the cursor already on row 23. It must still
  // count as the end of row 22: the b's move to row 21 and row 23 stays blank.
  dialogue.DoorWriteLn();
  EXPECT_EQ(rig.platform.screen.RowText(21), std::string(80, 'b'));
  EXPECT_EQ(rig.platform.screen.RowText(23), std::string(80, ' '));
}

TEST(DialogueInputTest, LocalKeyboardWinsATie) {
  DialogueRig rig;
  rig.platform.CallerTypes(At(12, 0), "c");
  rig.platform.SysopTypes(At(12, 0), "s");
  EXPECT_EQ(rig.dialogue.WaitForKey(), 's');
  // Losing the tie only delays the caller's key; the next wait hands it out.
  EXPECT_EQ(rig.dialogue.WaitForKey(), 'c');
}

TEST(DialogueInputTest, ReceivePathFollowsModeAndPort) {
  static const struct {
    const char* io_mode;
    int16_t port;
    const char* path;
  } kCases[] = {
      {"I", 1, "receive:serial"},
      {"I", 0, "receive:aux"},
      {"X", 1, "receive:aux"},
  };
  for (const auto& c : kCases) {
    DialogueRig rig("R   ", c.io_mode, c.port);
    rig.platform.CallerTypes(At(12, 0), "x\x01");
    // A known column makes an echo visible: a printed 'x' would move the cursor from 10 to 11.
    rig.platform.screen.MoveCursor(10, 22);
    EXPECT_EQ(rig.dialogue.WaitForKey(), 'x');
    EXPECT_EQ(rig.dialogue.WaitForKey(), 1);
    EXPECT_EQ(rig.platform.calls.back(), c.path) << c.io_mode << c.port;
    // Neither path writes on the sysop's screen by itself.
    EXPECT_EQ(rig.platform.screen.cursor_column(), 10) << c.io_mode << c.port;
  }
}

// An LF or NUL right after a CR belongs to that CR and is dropped, while a second CR is a new
// Enter. The 'a' behind most forms shows that exactly the right bytes were dropped. The NUL case
// gives its length because a plain literal would end at the NUL.
TEST(DialogueInputTest, EachFormOfEnterIsOneEnter) {
  static const struct {
    const char* label;
    std::string bytes;
    std::string keys;
  } kCases[] = {
      {"CR", "\ra", "\ra"},
      {"CR LF", "\r\na", "\ra"},
      {"CR NUL", std::string("\r\0a", 3), "\ra"},
      {"LF", "\na", "\ra"},
      {"two CRs", "\r\r", "\r\r"},
      {"CR LF twice", "\r\n\r\n", "\r\r"},
      {"DEL is backspace", "\x7f", "\b"},
  };
  for (const auto& c : kCases) {
    DialogueRig rig;
    rig.platform.CallerTypes(At(12, 0), c.bytes);
    std::string keys;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      keys += static_cast<char>(rig.dialogue.WaitForKey());
    }
    EXPECT_EQ(keys, c.keys) << c.label;
  }
}

// The trailing 'x' in many cases shows where a sequence ended: one byte too few or too many taken
// would change the next key. Bytes held back from a failed sequence go through the normal rules
// again. In "Esc twice" the second Esc therefore opens a sequence of its own, and in "a control
// byte inside" the CR LF is still one Enter. In the Linux console case the second '[' does not end
// the sequence, although it could pass for a final byte.
TEST(DialogueInputTest, AnEscapeSequenceInOneBurstIsOneEsc) {
  // Each part of the script comes at its own moment, in milliseconds after
  // noon; the keys are what the prompts get, in order.
  static const struct {
    const char* label;
    // The limit applies to each gap, not to the whole sequence: pieces at 0, 100 and 200 ms join
    // up, while a gap of 400 ms exceeds kEscapeSequenceGapMs (250) and splits them.
    std::vector<std::pair<int, std::string>> script;
    std::string keys;
  } kCases[] = {
      {"up arrow", {{0, "\x1b[Ax"}}, "\x1bx"},
      {"F1 of a VT100", {{0, "\x1bOPx"}}, "\x1bx"},
      {"F5 of an xterm", {{0, "\x1b[15~x"}}, "\x1bx"},
      {"Ctrl-Left", {{0, "\x1b[1;5Dx"}}, "\x1bx"},
      {"F1 of the Linux console", {{0, "\x1b[[Ax"}}, "\x1bx"},
      {"two arrows", {{0, "\x1b[A\x1b[B"}}, "\x1b\x1b"},
      {"arrow then Enter", {{0, "\x1b[C\r\n"}}, "\x1b\r"},
      {"bytes a little apart", {{0, "\x1b"}, {100, "["}, {200, "Ax"}},
       "\x1bx"},
      {"a lone Esc", {{0, "\x1b"}, {5000, "x"}}, "\x1bx"},
      {"a slow Esc then [", {{0, "\x1b"}, {400, "[A"}}, "\x1b[A"},
      {"a sequence cut short", {{0, "\x1b[1"}, {400, "~"}}, "\x1b[1~"},
      {"Esc and a letter", {{0, "\x1bx"}}, "\x1bx"},
      {"Esc twice", {{0, "\x1b\x1b[A"}}, "\x1b\x1b"},
      {"a control byte inside", {{0, "\x1b[1\r\n"}}, "\x1b[1\r"},
      {"too long to be one", {{0, "\x1b[" + std::string(20, '1') + "~"}},
       "\x1b[" + std::string(20, '1') + "~"},
  };
  for (const auto& c : kCases) {
    DialogueRig rig;
    for (const auto& [at, bytes] : c.script) {
      rig.platform.CallerTypes(At(12, 0) + at, bytes);
    }
    std::string keys;
    for (size_t i = 0; i < c.keys.size(); ++i) {
      keys += static_cast<char>(rig.dialogue.WaitForKey());
    }
    EXPECT_EQ(keys, c.keys) << c.label;
    // Nothing is left over for the next prompt.
    rig.platform.CallerTypes(At(12, 1), "z");
    EXPECT_EQ(rig.dialogue.WaitForKey(), 'z') << c.label;
  }
}

TEST(DialogueInputTest, ASequenceInOneBurstTakesNoWait) {
  DialogueRig rig;
  rig.platform.CallerTypes(At(12, 0), "\x1b[A");
  EXPECT_EQ(rig.dialogue.WaitForKey(), 27);
  // The final byte completes the sequence, so no gap has to run out and the clock has not moved.
  EXPECT_EQ(rig.platform.now_ms, At(12, 0));
  // A lone Esc waits a moment for the rest, then answers all the same.
  rig.platform.CallerTypes(At(12, 0), "\x1b");
  EXPECT_EQ(rig.dialogue.WaitForKey(), 27);
  EXPECT_GT(rig.platform.now_ms, At(12, 0));
  // The gap of 250 ms fits well inside this bound of one second.
  EXPECT_LT(rig.platform.now_ms, At(12, 0, 1));
}

TEST(DialogueInputTest, LostCarrierEndsTheVisitWithItsMessage) {
  DialogueRig rig;
  rig.platform.DropCarrierAt(At(12, 1));
  EXPECT_THROW(rig.dialogue.WaitForKey(), VisitEnded);
  EXPECT_EQ(rig.platform.sent, Event("Carrier Lost..."));
  // The wait ends at the moment the carrier drops, not at the next minute or at the idle time-out.
  EXPECT_EQ(rig.platform.now_ms, At(12, 1));
}

TEST(DialogueInputTest, LocalModeNeverWatchesTheCarrier) {
  DialogueRig rig("L   ");
  rig.platform.DropCarrierAt(At(12, 0));
  rig.platform.CallerTypes(At(12, 0), "c");
  rig.platform.SysopTypes(At(12, 1), "s");
  // The caller's byte was due a whole minute earlier, so getting 's' shows that local mode does
  // not read the line either.
  EXPECT_EQ(rig.dialogue.WaitForKey(), 's');
}

// Counts the bells and notes when the first one and the time-out came.
struct IdleOutcome {
  int bells = 0;
  // Milliseconds on the platform's clock when the visit ended.
  int64_t ended_at = 0;
  std::string tail;
};

// Waits with no key scripted from `start` on, so only the idle time-out can end the visit.
IdleOutcome IdleFrom(int64_t start) {
  DialogueRig rig("R   ", "I", 0, start);
  IdleOutcome outcome;
  EXPECT_THROW(rig.dialogue.WaitForKey(), VisitEnded);
  for (char c : rig.platform.sent) outcome.bells += c == '\a';
  outcome.ended_at = rig.platform.now_ms;
  // Skips the five bells. With fewer than five bytes sent, substr throws. Five bells in all and
  // none in the tail together prove that the bells came first.
  outcome.tail = rig.platform.sent.substr(5);
  return outcome;
}

// Idle time is counted in changes of the clock's minute, not in elapsed seconds. From 10:15:59 the
// fourth change comes at 10:19:00, after 181 seconds; from 10:15:00 the same end takes 240.
TEST(DialogueInputTest, BellsAndTimeOutCountClockMinutes) {
  static const struct {
    int64_t start;
    int64_t ends;
  } kCases[] = {
      {At(23, 58), At(24, 2)},  // 00:02 the next day
      {At(10, 15, 59), At(10, 19)},
      {At(10, 15, 0), At(10, 19)},
  };
  for (const auto& c : kCases) {
    IdleOutcome outcome = IdleFrom(c.start);
    EXPECT_EQ(outcome.bells, 5) << c.start;
    EXPECT_EQ(outcome.ended_at, c.ends) << c.start;
    EXPECT_EQ(outcome.tail, Event("Keyboard timeout...")) << c.start;
  }
}

TEST(DialogueInputTest, BellsRingAtTheThirdMinuteAndEachKeyRestartsTheCount) {
  DialogueRig rig("R   ", "I", 0, At(10, 15, 59));
  // Without a restart the first wait's time-out would fall at 10:19:00. This key starts a new
  // count at 10:18:30, which puts the next bells at 10:21:00.
  rig.platform.CallerTypes(At(10, 18, 30), "k");
  EXPECT_EQ(rig.dialogue.WaitForKey(), 'k');
  EXPECT_EQ(rig.platform.sent, "\a\a\a\a\a");  // rang at 10:18:00
  rig.platform.CallerTypes(At(10, 21, 0), "m");
  EXPECT_EQ(rig.dialogue.WaitForKey(), 'm');
  // The key at 10:21:00 is taken before that wait's bells are due.
  EXPECT_EQ(rig.platform.sent, "\a\a\a\a\a");
  // Idle waits sleep to the next minute, a handful of times per wait.
  EXPECT_LE(rig.platform.waits, 8);
}

TEST(DialogueInputTest, SysopF5EndsEvenWhileFlushing) {
  DialogueRig rig;
  rig.platform.CallerTypes(At(12, 0), "abc");
  // A function key is a pair: character 0, then the scan code that tells which key it was.
  rig.platform.SysopPresses(At(12, 0), {0, kScanF5});
  EXPECT_THROW(rig.dialogue.FlushInput(), VisitEnded);
  EXPECT_EQ(rig.platform.sent, Event("Sysop Interrupt..."));
}

TEST(DialogueInputTest, FlushDiscardsEveryKeyWaitingBeforeTheGreeting) {
  // What waits when the door starts, then the key that must answer first.
  static const struct {
    const char* label;
    std::string caller;
    std::string sysop;
  } kCases[] = {
      {"CR", "y\rN", ""},
      {"CR LF", "y\r\nN", ""},
      {"CR NUL", std::string("y\r\0N", 4), ""},
      {"LF", "y\nN", ""},
      {"CR LF twice", "\r\n\r\nN", ""},
      {"a sysop key", "\r\nN", "n"},
      {"only the sysop", "", "yN"},
  };
  // A key that survived the flush would answer in place of 'k', and the clock would still read
  // noon. Ending at 12:00:30 also shows that the flush did not wait for keys still to come.
  for (const auto& c : kCases) {
    DialogueRig rig;
    rig.platform.CallerTypes(At(12, 0), c.caller);
    rig.platform.SysopTypes(At(12, 0), c.sysop);
    rig.platform.CallerTypes(At(12, 0, 30), "k");
    rig.dialogue.FlushInput();
    EXPECT_EQ(rig.dialogue.WaitForKey(), 'k') << c.label;
    EXPECT_EQ(rig.platform.now_ms, At(12, 0, 30)) << c.label;
  }
}

// One poll takes at most one key, so the flush has to keep polling until both sides are empty,
// here with three keys on one side and two on the other.
TEST(DialogueInputTest, FlushDiscardsWhatWaitsOnBothSides) {
  DialogueRig rig;
  rig.platform.CallerTypes(At(12, 0), "abc");
  rig.platform.SysopTypes(At(12, 0), "xy");
  rig.platform.CallerTypes(At(12, 1), "z");
  rig.dialogue.FlushInput();
  EXPECT_EQ(rig.dialogue.WaitForKey(), 'z');
}

TEST(DialogueInputTest, EscOutsideAChatAndOtherFunctionKeysAreOrdinaryKeys) {
  DialogueRig rig;
  rig.platform.SysopPresses(At(12, 0), {27, kScanEsc});
  rig.platform.SysopPresses(At(12, 0), {0, 88});  // Shift-F5
  // With ChatActive unset, the sysop's Esc has no chat to close and is returned like any key. A
  // function key comes back as its character half, 0.
  EXPECT_EQ(rig.dialogue.WaitForKey(), 27);
  EXPECT_EQ(rig.dialogue.WaitForKey(), 0);
  EXPECT_EQ(rig.platform.sent, "");
}

// Unlike a dropped carrier, which local mode ignores, a hang-up ends the wait here too, at the
// very second it happens.
TEST(DialogueInputTest, HangUpEndsALocalVisitSilently) {
  DialogueRig rig("L   ");
  rig.platform.HangUpAt(At(12, 0, 5));
  EXPECT_THROW(rig.dialogue.WaitForKey(), VisitEnded);
  EXPECT_EQ(rig.platform.now_ms, At(12, 0, 5));
}

}  // namespace
}  // namespace zantivo
