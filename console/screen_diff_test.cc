/*
 * Compares the frames made for a screen with short texts such as "R3 R10 C4,7", so that which rows
 * were sent, and in what order, can be read at a glance. Each case changes a screen that already
 * counts as sent and then asks for the changes twice. A second test covers the full screen sent on
 * attaching.
 */
#include "console/screen_diff.h"

#include <gtest/gtest.h>

#include <functional>

#include "console/protocol.h"

namespace zantivo {
namespace {

// The frames as "R<row>" and "C<column>,<row>", in order.
std::string Describe(const std::string& frames) {
  FrameReader reader;
  reader.Append(frames);
  std::string out;
  while (std::optional<Frame> frame = reader.Next()) {
    if (!out.empty()) out += ' ';
    const auto byte = [&](size_t i) {
      // The cast keeps a byte of 128 or more from printing as a negative number.
      return std::to_string(static_cast<unsigned char>(frame->payload.at(i)));
    };
    if (frame->type == FrameType::kRow) out += "R" + byte(0);
    if (frame->type == FrameType::kCursor) out += "C" + byte(0) + "," + byte(1);
  }
  return out;
}

TEST(ScreenDiffTest, SendsOnlyTheRowsAndCursorThatChanged) {
  static const struct {
    const char* label;
    std::function<void(ScreenModel&)> change;
    const char* frames;
  } kCases[] = {
      {"nothing", [](ScreenModel&) {}, ""},
      {"a colour alone",
       [](ScreenModel& s) {
         // The character stays a space, so this fails if only characters are compared.
         s.SetCell(1, 5, {' ', 0x1f});
       },
       "R5"},
      {"the last cell",
       [](ScreenModel& s) {
         s.SetCell(ScreenModel::kColumns, 25, {'x', 7});
       },
       "R25"},
      {"rows top to bottom",
       [](ScreenModel& s) {
         // Row 10 is changed before row 3, yet the frames must follow the screen's order and not
         // that of the changes.
         s.SetCell(2, 10, {'b', 7});
         s.SetCell(2, 3, {'a', 7});
       },
       "R3 R10"},
      {"the cursor alone", [](ScreenModel& s) { s.MoveCursor(4, 7); }, "C4,7"},
      {"a row and the cursor",
       [](ScreenModel& s) {
         s.MoveCursor(1, 22);
         // Writing one character moves the cursor from column 1 to 2, which gives C2,22.
         s.Write("Y");
       },
       "R22 C2,22"},
      {"changed and changed back",
       [](ScreenModel& s) {
         // A copy, as the cell itself is overwritten on the next line.
         const Cell was = s.at(9, 9);
         s.SetCell(9, 9, {'q', 7});
         s.SetCell(9, 9, was);
       },
       ""},
  };
  for (const auto& c : kCases) {
    ScreenModel screen;
    // Text and cursor are set before Reset, so neither may appear in the frames.
    screen.MoveCursor(5, 5);
    screen.Write("already sent");
    ScreenDiff diff;
    diff.Reset(screen);
    c.change(screen);
    EXPECT_EQ(Describe(diff.Changes(screen)), c.frames) << c.label;
    // What was sent counts as sent.
    EXPECT_EQ(Describe(diff.Changes(screen)), "") << c.label;
  }
}

TEST(ScreenDiffTest, AnAttachingConsoleGetsEveryRowThenTheCursor) {
  ScreenModel screen;
  screen.MoveCursor(3, 4);
  std::string expected;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    // The space after each row is also the one that separates the last row from the cursor.
    expected += "R" + std::to_string(row) + " ";
  }
  EXPECT_EQ(Describe(WholeScreenFrames(screen)), expected + "C3,4");
}

}  // namespace
}  // namespace zantivo
