/*
 * Feeds literal texts to the two parsers and bare minutes of the day to the two clock tests, then
 * compares the results field by field. These functions depend on their arguments alone, so no file
 * or real clock is involved. The cases concentrate on the edges: missing or malformed lines, cuts
 * at fixed widths, and limits that lie on the far side of midnight.
 */
#include "door/door_config.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

TEST(DoorConfigTest, ReadsEachLineAsTheFormatSays) {
  static const struct {
    const char* label;
    const char* text;
    const char* path;
    char mode;
    int minutes;
    int port_index;
    bool error;
  } kCases[] = {
      {"plain", "C:\\BBS\\CALLER.TXT\r\nI\r\n60\r\n2\r\nspare\r\n",
       "C:\\BBS\\CALLER.TXT", 'I', 60, 1, false},
      {"lf ends, lower i", "caller.txt\ni\n30\n4\n", "caller.txt", 'I', 30, 3,
       false},
      {"path then words", "door.txt more words\nX mode\n5\n3\n", "door.txt",
       'X', 5, 2, false},
      {"leading blank keeps path", " a b\nI\n1\n1\n", " a b", 'I', 1, 0, false},
      {"tabs and blanks before numbers", "p\nI\n \t 45 rest\n\t2\n", "p", 'I',
       45, 1, false},
      {"few lines", "p\n", "p", '\0', 0, 0, false},
      {"blank number lines read 0", "p\nI\n\n   \n", "p", 'I', 0, 0, false},
      {"port 5 and 0", "p\nI\n1\n5\n", "p", 'I', 1, 0, false},
      {"signed", "p\nI\n-10\n+2\n", "p", 'I', -10, 1, false},
      {"no number", "p\nI\nabc\n2\n", "p", 'I', 0, 0, true},
      {"trailing letters", "p\nI\n12abc\n2\n", "p", 'I', 0, 0, true},
      {"above 16 bits", "p\nI\n40000\n2\n", "p", 'I', 0, 0, true},
      {"bad port", "p\nI\n10\nCOM2\n", "p", 'I', 10, 0, true},
  };
  for (const auto& c : kCases) {
    DoorConfig config = ParseDoorConfig(c.text, 600);
    EXPECT_EQ(config.CallerFilePath, c.path) << c.label;
    EXPECT_EQ(config.IoMode, std::string(1, c.mode)) << c.label;
    EXPECT_EQ(config.MinutesAllowed, c.minutes) << c.label;
    EXPECT_EQ(config.PortIndex, c.port_index) << c.label;
    EXPECT_EQ(config.NumberError, c.error) << c.label;
  }
}

TEST(DoorConfigTest, CutsLongLinesAndComputesTheEndMinute) {
  DoorConfig config = ParseDoorConfig(
      std::string(200, 'p') + "\nI\n60\n1\n" + std::string(100, 's'), 1410);
  // The path holds no blank, so only the limit of 128 cuts it. The spare text is the last line and
  // has no line end, yet it is still read.
  EXPECT_EQ(config.CallerFilePath.size(), 128u);
  EXPECT_EQ(config.SpareText.size(), 80u);
  EXPECT_EQ(config.StartMinute, 1410);
  EXPECT_EQ(config.EndMinute, 30);  // 23:30 + 60 minutes

  // A large allowance must not wrap the 16-bit sum negative.
  EXPECT_EQ(ParseDoorConfig("p\nI\n32767\n1\n", 1439).EndMinute,
            (1439 + 32767) % 1440);
  // The remainder keeps the sign of the sum: 600 - 700 = -100 is not brought back into the range
  // of a day.
  EXPECT_EQ(ParseDoorConfig("p\nI\n-700\n1\n", 600).EndMinute, -100);
}

// Columns 1-10, 11-14 connection, 15-39 name, 40-41, 42-56 first name.
std::string Columns(const std::string& connection, const std::string& name,
                    const std::string& first) {
  std::string line = "0123456789" + connection;
  // `name` may have at most 25 characters, since 25 - name.size() is unsigned and would wrap.
  // `connection` must have exactly four, or the later columns shift.
  line += name + std::string(25 - name.size(), ' ') + "xx" + first;
  return line;
}

// In the "local" case "Jane" and its 11 blanks fill columns 42 to 56, so "tail" starts at column
// 57 and is left out. The short line ends at column 17, which leaves the first name empty instead
// of failing.
TEST(CallerInfoTest, TakesFixedColumns) {
  static const struct {
    const char* label;
    std::string line;
    const char* connection;
    const char* name;
    const char* first;
  } kCases[] = {
      {"local", Columns("L   ", "Jane Doe", "Jane           tail"), "L   ",
       "Jane Doe", "Jane"},
      {"full name of 25", Columns("R   ", "ABCDEFGHIJKLMNOPQRSTUVWXY", "First"),
       "R   ", "ABCDEFGHIJKLMNOPQRSTUVWXY", "First"},
      {"all blank name", Columns("R   ", "", "F  "), "R   ", "", "F"},
      {"blank inside name kept", Columns("R   ", " A  B ", " C"), "R   ",
       " A  B", " C"},
      {"short line", "          L   Bob", "L   ", "Bob", ""},
      {"empty", "", "", "", ""},
  };
  for (const auto& c : kCases) {
    // The second line must not be read. In the empty case the text begins with the line end, so
    // every field has to come back empty.
    CallerInfo caller = ParseCallerInfo(c.line + "\r\nsecond line");
    EXPECT_EQ(caller.Connection, c.connection) << c.label;
    EXPECT_EQ(caller.FirstName, c.first) << c.label;
    EXPECT_EQ(caller.CallerName, c.name) << c.label;
  }
  // No line end, a NUL and a byte above 127: taken by columns as they are.
  CallerInfo odd = ParseCallerInfo(std::string("          l   N\0me\xe9", 19));
  EXPECT_EQ(odd.Connection, "l   ");
  // The explicit length keeps the NUL in the expected name. Ten filler columns, four of connection
  // and these five bytes make up the 19 given above.
  EXPECT_EQ(odd.CallerName, std::string("N\0me\xe9", 5));
  EXPECT_EQ(odd.FirstName, "");
  EXPECT_TRUE(LocalMode(ParseCallerInfo("          L   x")));
  // The connection is not upper-cased when read, so a small 'l' means a remote visit.
  EXPECT_FALSE(LocalMode(ParseCallerInfo("          l   x")));
  EXPECT_FALSE(LocalMode(ParseCallerInfo("")));
}

// From 22:01 (minute 1321) on, a limit of up to 119 has 1440 added. A limit of -3 then becomes
// 1437, which is 23:57: it holds at 23:56 and is over one minute later. At 22:00 the same limit is
// compared as it stands and has already passed.
TEST(TimeRemainsTest, AppliesTheMidnightRule) {
  static const struct {
    int now;
    int limit;
    bool remains;
  } kCases[] = {
      {23 * 60 + 45, 30, true},    // limit counts as tomorrow's
      {0 * 60 + 29, 30, true},     // after midnight: plain comparison
      {0 * 60 + 30, 30, false},
      {21 * 60 + 30, 30, false},   // before 22:01 no wrap
      {22 * 60, 30, false},        // 22:00 exactly: no wrap
      {22 * 60 + 1, 119, true},
      {22 * 60 + 1, 120, false},   // 02:00 and later never wrap
      {22 * 60, -3, false},
      {22 * 60 + 1, -3, true},
      {23 * 60 + 56, -3, true},
      {23 * 60 + 57, -3, false},
      {0, -3, false},
      {14 * 60 + 24, 14 * 60 + 25, true},
      {14 * 60 + 25, 14 * 60 + 25, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(TimeRemainsAt(c.now, c.limit), c.remains)
        << "now " << c.now << " limit " << c.limit;
  }
}

// The caller's limit counts minutes since set-up, across midnight.
TEST(CallerTimeTest, CountsTheMinutesSinceSetUpAcrossMidnight) {
  static const struct {
    int start, minutes, now;
    // The margin only lowers the limit, so a row whose time is over must also be warned.
    bool remains, warned;  // warned: the last five minutes have begun
  } kCases[] = {
      {15 * 60, 546, 15 * 60, true, false},        // ends 00:06 tomorrow
      {15 * 60, 546, 23 * 60 + 59, true, false},
      {15 * 60, 546, 0, true, false},              // 00:00, six minutes left
      {15 * 60, 546, 1, true, true},
      {15 * 60, 546, 6, false, true},
      {21 * 60 + 30, 180, 21 * 60 + 30, true, false},
      {21 * 60 + 30, 180, 30, false, true},
      {22 * 60, 120, 22 * 60, true, false},        // ends at midnight
      {22 * 60, 120, 23 * 60 + 55, true, true},
      {22 * 60, 120, 0, false, true},
      {10 * 60, 900, 10 * 60, true, false},        // ends 01:00 tomorrow
      {10 * 60, 900, 59, true, true},
      {10 * 60, 900, 60, false, true},
      {10 * 60, 1440, 9 * 60 + 59, true, false},   // a day never runs out
      {10 * 60, 32767, 10 * 60, true, false},
      {12 * 60, 4, 12 * 60, true, true},           // short: warned at once
      {12 * 60, 4, 12 * 60 + 4, false, true},
      {12 * 60, 6, 12 * 60, true, false},
      {12 * 60, 6, 12 * 60 + 1, true, true},
      {12 * 60, 6, 12 * 60 + 6, false, true},
      {23 * 60 + 59, 2, 23 * 60 + 59, true, true},  // crosses midnight
      {23 * 60 + 59, 2, 0, true, true},
      {23 * 60 + 59, 2, 1, false, true},
      {12 * 60, 0, 12 * 60, false, true},           // no time: one hand
      {12 * 60, -10, 12 * 60, false, true},
      // A visit that does not cross midnight ends where the old test ended.
      {14 * 60, 30, 14 * 60 + 24, true, false},
      {14 * 60, 30, 14 * 60 + 25, true, true},
      {14 * 60, 30, 14 * 60 + 30, false, true},
  };
  // Take the start at 15:00 with 546 minutes. At 00:00, 540 minutes have passed, still below 546 -
  // 5 = 541, so there is no warning. At 00:01 the count is 541, which starts the warning but
  // leaves time to play. At 00:06 it reaches 546 and the time is over.
  for (const auto& c : kCases) {
    // The function reads only these two fields; EndMinute plays no part in the caller's limit.
    DoorConfig config;
    config.StartMinute = static_cast<int16_t>(c.start);
    config.MinutesAllowed = static_cast<int16_t>(c.minutes);
    EXPECT_EQ(CallerTimeRemainsAt(config, c.now), c.remains)
        << c.start << "+" << c.minutes << " at " << c.now;
    // An allowance below the margin gives a negative limit: 4 - 5 = -1, so even zero minutes
    // passed counts as warned. From 1440 minutes up the margin is not looked at.
    EXPECT_EQ(!CallerTimeRemainsAt(config, c.now, 5), c.warned)
        << c.start << "+" << c.minutes << " at " << c.now;
  }
}

}  // namespace
}  // namespace zantivo
