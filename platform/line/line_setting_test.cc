/*
 * Checks parsing and the descriptor list from one table: each row's text is parsed and the result
 * goes on to CallerDescriptorsOf, so a row pins both. A second test holds texts that must be
 * refused outright, as opposed to those accepted with no usable descriptor.
 */
#include "platform/line/line_setting.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

using Kind = LineSetting::Kind;

TEST(LineSettingTest, EachKindWithItsAddressAndDescriptors) {
  static const struct {
    const char* text;
    Kind kind;
    const char* address;
    int descriptor;
    std::vector<int> callers;
  } kCases[] = {
      {"", Kind::kStdio, "", -1, {0, 1}},
      {"stdio", Kind::kStdio, "", -1, {0, 1}},
      {"telnet", Kind::kTelnet, "", -1, {0, 1}},
      {"rlogin", Kind::kRLogin, "", -1, {0, 1}},
      {"socket:5", Kind::kSocket, "", 5, {5}},
      {"socket:0", Kind::kSocket, "", 0, {0}},
      // No number, part of one, a sign or one beyond an int: no descriptor.
      {"socket:", Kind::kSocket, "", -1, {}},
      {"socket:5x", Kind::kSocket, "", -1, {}},
      {"socket:-1", Kind::kSocket, "", -1, {}},
      {"socket:+5", Kind::kSocket, "", -1, {}},
      {"socket:99999999999", Kind::kSocket, "", -1, {}},
      {"connect:[::1]:2323", Kind::kConnect, "[::1]:2323", -1, {}},
      {"unix:/run/bbs.sock", Kind::kUnix, "/run/bbs.sock", -1, {}},
      {"serial", Kind::kSerial, "", -1, {}},
      {"serial:/dev/ttyUSB0", Kind::kSerial, "/dev/ttyUSB0", -1, {}},
  };
  for (const auto& c : kCases) {
    const std::optional<LineSetting> line = ParseLineSetting(c.text);
    // Ends the test at a text that does not parse, since the checks below dereference the result.
    ASSERT_TRUE(line) << c.text;
    EXPECT_EQ(line->kind, c.kind) << c.text;
    EXPECT_EQ(line->address, c.address) << c.text;
    EXPECT_EQ(line->descriptor, c.descriptor) << c.text;
    EXPECT_EQ(CallerDescriptorsOf(*line), c.callers) << c.text;
  }
}

TEST(LineSettingTest, AnythingElseNamesNoLine) {
  // Kinds match exactly: a capital, a trailing space, or a letter where "serial" needs its colon
  // makes the text unknown.
  for (const char* text : {"Telnet", "stdio ", "sock:5", "tcp:host:23", "serials"}) {
    EXPECT_FALSE(ParseLineSetting(text)) << text;
  }
}

}  // namespace
}  // namespace zantivo
