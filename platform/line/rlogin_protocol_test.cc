/*
 * Feeds the RLogin code bytes from memory and checks three things: the opening a client sends, the
 * terminal string inside it, and the line that carries the session afterwards. The opening tests
 * push bytes into a reader until it is done or refuses. The line tests lay an RLogin line over a
 * MemoryLine, whose `input` holds the caller's bytes and whose `sent` collects what goes out.
 * Window records must reach the listener while every other byte passes through unchanged.
 */
#include "platform/line/rlogin_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/line/rlogin_line.h"
#include "tests/memory_line.h"

namespace zantivo {
namespace {

// A window record for `rows` x `columns` (no pixels).
std::string Record(int rows, int columns) {
  // Four start bytes, then four 16-bit numbers, high byte first, make 12 bytes in all: 24 x 132 is
  // written as 00 18 00 84, then four zero bytes for the pixels.
  std::string r = "\xff\xff\x73\x73";
  for (int n : {rows, columns, 0, 0}) {
    r.push_back(static_cast<char>(n >> 8));
    r.push_back(static_cast<char>(n & 0xff));
  }
  return r;
}

TEST(RLoginOpeningTest, ReadsTheThreeFieldsAndNotOneByteMore) {
  static const struct {
    const char* label;
    // Cases that hold NULs give their length, as a plain literal would end at the first one.
    std::string bytes;
    RLoginOpeningReader::State state;
    size_t taken;  // bytes read when the reader stopped asking
    RLoginOpening opening;
  } kCases[] = {
      {"the whole opening, then the caller's keys",
       std::string("\0[ABC]Ann\0pw\0xtrn=zantivo/115200\0keys", 37),
       RLoginOpeningReader::State::kDone, 33,
       {"[ABC]Ann", "pw", "xtrn=zantivo/115200"}},
      {"empty fields", std::string("\0\0\0\0", 4),
       RLoginOpeningReader::State::kDone, 4, {}},
      {"half an opening", std::string("\0[ABC]Ann\0pw", 12),
       RLoginOpeningReader::State::kMore, 12, {"[ABC]Ann", "pw", ""}},
      {"no NUL first (a telnet client)", "GET / HTTP/1.0\r\n",
       RLoginOpeningReader::State::kBad, 1, {}},
  };
  for (const auto& c : kCases) {
    RLoginOpeningReader reader;
    size_t taken = 0;
    // Stops once the reader leaves kMore, so `taken` includes the byte that settled it. In the
    // first case that is the NUL after the terminal field: 1 + 8 + 1 + 2 + 1 + 19 + 1 = 33, with
    // `keys` left unread.
    while (taken < c.bytes.size() &&
           reader.state() == RLoginOpeningReader::State::kMore) {
      reader.Take(static_cast<uint8_t>(c.bytes[taken++]));
    }
    EXPECT_EQ(reader.state(), c.state) << c.label;
    EXPECT_EQ(taken, c.taken) << c.label;
    // A refused opening has no expected fields. An unfinished one does: `pw` must already show
    // although its NUL has not come.
    if (c.state == RLoginOpeningReader::State::kBad) continue;
    EXPECT_EQ(reader.opening().client_user, c.opening.client_user) << c.label;
    EXPECT_EQ(reader.opening().server_user, c.opening.server_user) << c.label;
    EXPECT_EQ(reader.opening().terminal, c.opening.terminal) << c.label;
  }
}

TEST(RLoginOpeningTest, AFieldOverTheBoundIsNoOpening) {
  RLoginOpeningReader reader;
  // The leading NUL belongs to no field, so the loop fills the first field exactly to the bound
  // and one more byte must tip it over.
  reader.Take(0);
  for (size_t i = 0; i < kMaxRLoginField; ++i) reader.Take('a');
  EXPECT_EQ(reader.state(), RLoginOpeningReader::State::kMore);
  EXPECT_EQ(reader.Take('a'), RLoginOpeningReader::State::kBad);
  EXPECT_NE(reader.why().find("over 256 bytes"), std::string::npos);
}

TEST(RLoginOpeningTest, TerminalTypesAndTheDoorTheyName) {
  static const struct {
    const char* terminal;
    const char* type;
    const char* speed;
    std::optional<std::string> door;
  } kCases[] = {
      {"xtrn=zantivo/115200", "xtrn=zantivo", "115200", "zantivo"},
      {"XTRN=Poker2/38400", "XTRN=Poker2", "38400", "Poker2"},
      {"xtrn=zantivo", "xtrn=zantivo", "", "zantivo"},
      {"ansi-bbs/115200", "ansi-bbs", "115200", std::nullopt},
      {"xterm", "xterm", "", std::nullopt},
      {"", "", "", std::nullopt},
  };
  for (const auto& c : kCases) {
    const RLoginTerminal split = SplitTerminal(c.terminal);
    EXPECT_EQ(split.type, c.type) << c.terminal;
    EXPECT_EQ(split.speed, c.speed) << c.terminal;
    // The door is looked up in the type, after the speed is cut off. `XTRN=Poker2/38400` must give
    // `Poker2`: the prefix counts in either case, and the code keeps its own.
    EXPECT_EQ(DoorCodeOf(split.type), c.door) << c.terminal;
  }
}

// What the game receives from `input` through an RLogin line, read in two
// parts split at `split` (the second arriving only after the first is
// drained), and the windows the line told of.
struct Received {
  std::string data;
  std::vector<std::pair<int, int>> windows;
};

Received ThroughLine(const std::string& input, size_t split) {
  auto memory = std::make_unique<MemoryLine>(input.substr(0, split));
  // Taken before the move, because the test goes on adding input to the MemoryLine after the
  // RLogin line owns it.
  MemoryLine& inner = *memory;
  std::unique_ptr<CallerLine> line = NewRLoginLine(std::move(memory));
  Received received;
  // Set before the first Receive, since the first part may already hold a whole record.
  line->SetWindowListener([&](int rows, int columns) {
    received.windows.emplace_back(rows, columns);
  });
  for (int part = 0; part < 2; ++part) {
    // An empty Receive means only that the input has run dry for now; the second pass reads on
    // from the same line, with whatever it held back from the first.
    while (std::optional<uint8_t> byte = line->Receive()) {
      received.data.push_back(static_cast<char>(*byte));
    }
    inner.input += input.substr(split);
  }
  return received;
}

TEST(RLoginLineTest, WindowRecordsLeaveTheInputWhereverTheyAreSplit) {
  using Windows = std::vector<std::pair<int, int>>;
  // Literals are broken after some hex escapes because a following `a` or `b` would be read as
  // another hex digit. With three 0xFF in a row, the first is data and the record starts at the
  // second, so a failed match must not swallow the bytes after it.
  static const struct {
    const char* label;
    std::string input;
    std::string data;
    Windows windows;
  } kCases[] = {
      {"plain keys, 8-bit", "y\r\x81\xfe", "y\r\x81\xfe", {}},
      {"a record alone", Record(25, 80), "", {{25, 80}}},
      {"records between keys", "a" + Record(24, 132) + "b" + Record(50, 100) + "c",
       "abc", {{24, 132}, {50, 100}}},
      {"a lone 0xFF and a half start are the caller's",
       "\xff" "a\xff\xff\x73" "b", "\xff" "a\xff\xff\x73" "b", {}},
      {"a record one byte after a 0xFF", "\xff" + Record(30, 90) + "z",
       "\xff" "z", {{30, 90}}},
      {"numbers that hold 0xFF", Record(0x1ff, 0xff) + "q", "q",
       {{0x1ff, 0xff}}},
  };
  for (const auto& c : kCases) {
    // Both ends count: split 0 starts with no input, and the full size leaves nothing for the
    // second part. A 12-byte record is thus tried at 13 places, including inside its start bytes
    // and its numbers.
    for (size_t split = 0; split <= c.input.size(); ++split) {
      const Received received = ThroughLine(c.input, split);
      EXPECT_EQ(received.data, c.data) << c.label << ", split at " << split;
      EXPECT_EQ(received.windows, c.windows) << c.label << ", split at " << split;
    }
  }
}

TEST(RLoginLineTest, SendsEveryByteAsItIs) {
  auto memory = std::make_unique<MemoryLine>("");
  MemoryLine& inner = *memory;
  std::unique_ptr<CallerLine> line = NewRLoginLine(std::move(memory));
  // The length of 8 keeps the NUL in the middle. The bytes look like the start of a window record,
  // yet must go out neither doubled nor dropped.
  const std::string bytes("\xff\xff\x73\x73\0\r\n\x80", 8);
  line->Send(bytes);
  EXPECT_EQ(inner.sent, bytes);
}

}  // namespace
}  // namespace zantivo
