/*
 * Drives a ScreenModel through text, cursor moves and scrolls, and checks the cursor, characters
 * and attributes it then holds.
 */
#include "platform/terminal/screen_model.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

TEST(ScreenModelTest, WritesWrapAfterColumn80AndControlsMoveTheCursor) {
  ScreenModel screen;
  screen.MoveCursor(1, 22);
  screen.Write(std::string(80, 'x'));
  // The wrap is done by the end of Write, without waiting for an 81st character.
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(screen.cursor_row(), 23);
  // The c replaces the b after the backspace, giving "ac"; CR then puts d over the a.
  screen.Write("ab\bc\rd");
  EXPECT_EQ(screen.RowText(23).substr(0, 3), "dc ");
  EXPECT_EQ(screen.Write("\a\a"), 2);
  screen.MoveCursor(1, 5);
  screen.Write("\b");  // never past column 1
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST(ScreenModelTest, ScrollMovesRowsUpAndFillsWithTheAttribute) {
  ScreenModel screen;
  screen.SetColours(15, 0);
  screen.MoveCursor(1, 21);
  screen.Write("top");
  screen.MoveCursor(1, 22);
  screen.Write("bottom");
  screen.ScrollUp(1, 1, 80, 22, 1, kLightGreyOnBlack);
  EXPECT_EQ(screen.RowText(20).substr(0, 3), "top");
  EXPECT_EQ(screen.RowText(21).substr(0, 6), "bottom");
  // Scrolled cells keep their own attribute; the fill reaches only row 22, the row left empty.
  EXPECT_EQ(screen.at(1, 21).attribute, MakeAttribute(15, 0));
  EXPECT_EQ(screen.at(1, 22), (Cell{' ', kLightGreyOnBlack}));

  screen.ScrollUp(1, 20, 80, 21, 0, MakeAttribute(0, 7));  // blank
  EXPECT_EQ(screen.at(1, 20), (Cell{' ', MakeAttribute(0, 7)}));
  EXPECT_EQ(screen.at(1, 21), (Cell{' ', MakeAttribute(0, 7)}));
}

}  // namespace
}  // namespace zantivo
