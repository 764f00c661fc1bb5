#include "text/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace zantivo {
namespace {

TEST(PrintableTest, BlankControlsShowsOnlyWhatATerminalPrints) {
  EXPECT_EQ(BlankControls(std::string("\x1b]0;x\x07\x1b[2J\0\x7f", 12)),
            " ]0;x  [2J  ");
  // 128 to 159 are 8-bit controls (155 is a CSI); 160 and up are letters.
  EXPECT_EQ(BlankControls("\x80\x9b\x9f\xa0\xe9\xff Ann"),
            "   \xa0\xe9\xff Ann");
}

}  // namespace
}  // namespace zantivo
