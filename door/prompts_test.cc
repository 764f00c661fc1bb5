/*
 * Queues scripted keys on a rig, calls GetKey or ReadNumber, then compares the result and the
 * exact bytes sent to the caller. A new DialogueRig for each row keeps keys and echo from leaking
 * into the next row. The echo strings matter as much as the results, since they show which keys
 * were rubbed out, ignored or answered with a bell.
 */
#include "door/prompts.h"

#include <gtest/gtest.h>

#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

TEST(GetKeyTest, UpperCasesEchoesAndTurnsOtherKeysIntoEnter) {
  static const struct {
    // The byte 0xe9 is 233, above the printable limit of 126, so it ends as 13 just like Esc and
    // backspace.
    std::string key;
    uint8_t result;
    const char* echo;
  } kCases[] = {
      {"y", 'Y', "Y\r\n"},   {"N", 'N', "N\r\n"}, {" ", ' ', " \r\n"},
      {"\r", 13, "\r\n"},    {"\x1b", 13, "\r\n"}, {"\b", 13, "\r\n"},
      {"\xe9", 13, "\r\n"},  {"7", '7', "7\r\n"},
  };
  for (const auto& c : kCases) {
    DialogueRig rig;
    // Starts as true so that the false expected below can come from GetKey alone.
    rig.dialogue.ChatActive = true;
    rig.platform.CallerTypes(At(12, 0), c.key);
    EXPECT_EQ(GetKey(rig.dialogue), c.result) << c.echo;
    EXPECT_EQ(rig.platform.sent, c.echo);
    EXPECT_FALSE(rig.dialogue.ChatActive);
  }
}

TEST(ReadNumberTest, EditingTable) {
  static const struct {
    const char* keys;
    const char* echo;
    int value;
    bool converted;
  } kCases[] = {
      {"123\r", "123\r\n", 123, true},
      {"\r", "\r\n", 0, true},
      {"-\r", "-\r\n", 0, false},
      {"-5\r", "-5\r\n", -5, true},
      {"-0\r", "-0\r\n", 0, true},
      {"007\r", "007\r\n", 7, true},
      {"1-2\r", "12\r\n", 12, true},              // minus inside: ignored
      {"123456\r", "12345\r\n", 12345, true},     // sixth digit ignored
      {"12345-\r", "12345\a\r\n", 12345, true},   // minus at maximum: bell
      {"-123456\r", "-12345\r\n", -12345, true},  // six with the sign
      {"-12345-\r", "-12345\a\r\n", -12345, true},
      {"12\b3\r", "12\b \b3\r\n", 13, true},
      {"\b\r", "\a\r\n", 0, true},                // backspace on empty: bell
      {"-\b12345\r", "-\b \b12345\r\n", 12345, true},  // maximum back to 5
      {"a1 \x1b\r", "\a1\a\a\r\n", 1, true},
      {"65535\r", "65535\r\n", 32767, true},      // saturates, never -1
      {"32768\r", "32768\r\n", 32767, true},
      {"-32768\r", "-32768\r\n", -32768, true},
      {"-99999\r", "-99999\r\n", -32768, true},
  };
  for (const auto& c : kCases) {
    DialogueRig rig;
    rig.platform.CallerTypes(At(12, 0), c.keys);
    // Starts at 99, a value no row expects, so the rows expecting 0 prove that ReadNumber stores a
    // result even for an empty entry or a lone minus.
    int16_t value = 99;
    EXPECT_EQ(ReadNumber(rig.dialogue, value), c.converted) << c.keys;
    EXPECT_EQ(value, c.value) << c.keys;
    EXPECT_EQ(rig.platform.sent, c.echo) << c.keys;
  }
}

}  // namespace
}  // namespace zantivo
