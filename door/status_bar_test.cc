#include "door/status_bar.h"

#include <gtest/gtest.h>

#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

TEST(StatusBarTest, DrawsBothRowsCellByCell) {
  DialogueRig rig("R   ", "X", 0, At(9, 4, 58));
  rig.platform.screen.MoveCursor(1, 1);
  rig.platform.WriteLocal("old text");
  DrawStatusBar(rig.dialogue);
  const ScreenModel& screen = rig.platform.screen;
  const uint8_t bar = MakeAttribute(0, 7);

  std::string row24(80, ' '), row25(80, ' ');
  row24.replace(4, 16, "Caller: Jane Doe");
  row24.replace(62, 14, "Time on: 09:05");  // read after the 3 s pause
  row25.replace(17, 46, "<F5> Exit     <F10> Chat ON     <ESC> Chat OFF");
  EXPECT_EQ(screen.RowText(24), row24);
  EXPECT_EQ(screen.RowText(25), row25);
  for (int row : {24, 25}) {
    EXPECT_EQ(screen.at(1, row).attribute, kLightGreyOnBlack);
    EXPECT_EQ(screen.at(80, row).attribute, kLightGreyOnBlack);
    for (int column = 2; column <= 79; ++column) {
      EXPECT_EQ(screen.at(column, row).attribute, bar) << column << "," << row;
    }
  }
  for (int row = 1; row <= 23; ++row) {
    EXPECT_EQ(screen.RowText(row), std::string(80, ' ')) << row;
  }
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 22);
  EXPECT_EQ(screen.attribute(), MakeAttribute(15, 0));
  EXPECT_EQ(rig.platform.calls, std::vector<std::string>{"pause 3000"});
  EXPECT_EQ(rig.platform.sent, "");  // nothing of the bar reaches the caller
}

TEST(StatusBarTest, TimeAndNameEdges) {
  // The time is read after the title's three seconds, so it may roll over
  // midnight. The name stands as the caller file gave it, whole up to its
  // 25 columns, and the bar's blanks go on after it.
  static const struct {
    const char* label;
    int64_t at;
    const char* name;
    const char* shown_time;
  } kCases[] = {
      {"just before midnight", At(23, 59, 58), "Jane Doe", "00:00"},
      {"afternoon", At(13, 45), "Jane Doe", "13:45"},
      {"no name", At(12, 0), "", "12:00"},
      {"a full 25-column name", At(12, 0), "Maximilian Bartholomew Xy",
       "12:00"},
      {"a Latin-1 name", At(12, 0), "J\xf6rg M\xfcller", "12:00"},
  };
  for (const auto& c : kCases) {
    DialogueRig rig("R   ", "X", 0, c.at);
    DoorConfig config;
    config.IoMode = "X";
    CallerInfo caller;
    caller.Connection = "R   ";
    caller.CallerName = c.name;
    rig.dialogue.Configure(config, caller);
    DrawStatusBar(rig.dialogue);
    std::string row24(80, ' ');
    const std::string caller_text = std::string("Caller: ") + c.name;
    row24.replace(4, caller_text.size(), caller_text);
    row24.replace(62, 14, std::string("Time on: ") + c.shown_time);
    EXPECT_EQ(rig.platform.screen.RowText(24), row24) << c.label;
    EXPECT_EQ(rig.platform.screen.at(5 + caller_text.size(), 24).attribute,
              MakeAttribute(0, 7))
        << c.label;
  }
}

}  // namespace
}  // namespace zantivo
