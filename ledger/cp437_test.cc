#include "ledger/cp437.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

// Names go out as the characters a CP437 screen draws and come back to the
// same bytes, so an exported name finds its account.
TEST(Cp437Test, EveryByteGoesToUtf8AndBack) {
  EXPECT_EQ(Cp437ToUtf8("I\xa4igo Pe\xa4" "a"), "I\xc3\xb1igo Pe\xc3\xb1" "a");
  EXPECT_EQ(Cp437ToUtf8("\x80\x9e\xc9\xe1\xff"),
            "\xc3\x87\xe2\x82\xa7\xe2\x95\x94\xc3\x9f\xc2\xa0");  // Ç₧╔ß nbsp
  std::string every;
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  Status why;
  EXPECT_EQ(Utf8ToCp437(Cp437ToUtf8(every), &why), every) << why.ToString();
}

TEST(Cp437Test, TextWithNoCp437FormIsRefusedWithItsReason) {
  static const struct {
    const char* text;
    const char* why;
  } kCases[] = {
      {"Zo\xc3\xab \xe2\x82\xac", "\"\xe2\x82\xac\" (U+20AC) has no CP437 form, "
                                  "which the ledger keeps names in"},
      {"\xf0\x9f\x82\xa1", "\"\xf0\x9f\x82\xa1\" (U+1F0A1) has no CP437 form, "
                           "which the ledger keeps names in"},
      {"Pe\xf1" "a", "not UTF-8 at byte 3"},  // Latin-1, not UTF-8
      {"\xc0\xa0", "not UTF-8 at byte 1"},    // an overlong blank
      {"ab\xe2\x82", "not UTF-8 at byte 3"},  // cut short
      {"\xed\xa0\x80", "not UTF-8 at byte 1"},  // a surrogate
  };
  for (const auto& c : kCases) {
    Status why;
    EXPECT_FALSE(Utf8ToCp437(c.text, &why)) << c.text;
    EXPECT_EQ(why.ToString(), c.why);
  }
}

}  // namespace
}  // namespace zantivo
