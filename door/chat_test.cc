/*
 * Drives the chat with keys queued at set times from both sides, then compares what the caller was
 * sent or what the sysop's screen shows. A chat ends at the sysop's Esc; without one queued it
 * runs into the keyboard time-out.
 */
#include "door/chat.h"

#include <gtest/gtest.h>

#include "door/prompts.h"
#include "door/visit_end.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// What DialogueEvent sends: two empty lines, the message with its own line end, then one more
// empty line.
std::string Event(const std::string& message) {
  return "\r\n\r\n" + message + "\r\n\r\n";
}

constexpr LocalKey kF10{0, kScanF10};
constexpr LocalKey kEsc{27, kScanEsc};

TEST(ChatTest, OpensOnF10AndResumesThePromptWithCharacterZero) {
  DialogueRig rig;
  rig.platform.SysopPresses(At(12, 0), kF10);
  rig.platform.SysopTypes(At(12, 0, 1), "Hi");
  rig.platform.CallerTypes(At(12, 0, 2), "yo\r");
  rig.platform.SysopPresses(At(12, 0, 3), kF10);  // no second chat: a bell
  rig.platform.SysopPresses(At(12, 0, 4), kEsc);
  rig.dialogue.DoorWrite("Question? ");
  // The F10 that opened the chat comes back as character 0 once SysopChat returns, and the prompt
  // is expected to answer 13.
  EXPECT_EQ(GetKey(rig.dialogue), 13);
  // The closing Esc still reaches the chat line as character 27, which is refused, so a bell
  // follows the closing message.
  EXPECT_EQ(rig.platform.sent, "Question? " + Event("Chat mode on...") +
                                   "Hiyo\r\n\a" + Event("Chat mode off...") +
                                   "\a\r\n");
  EXPECT_FALSE(rig.dialogue.ChatActive);
}

TEST(ChatTest, BreaksTheLineAfter78CountingBackspacesAndRefusals) {
  static const struct {
    const char* label;
    std::string before;  // typed first on the chat line
    std::string echo;    // what the caller sees of it
    // Enter resets the count to 0; two backspaces leave it at -2, so 80 letters reach 78, and one
    // refusal leaves -1, so 79 do.
    size_t letters_to_break;
  } kCases[] = {
      {"plain", "", "", 78},
      {"after Enter", "0123456789\r", "0123456789\r\n", 78},
      {"two backspaces", "\b\b", "\b\b", 80},
      {"a refused key", "\x01", "\a", 79},
  };
  for (const auto& c : kCases) {
    DialogueRig rig;
    // Set by hand, so no opening message comes before the echo.
    rig.dialogue.ChatActive = true;
    rig.platform.CallerTypes(At(12, 0), c.before);
    rig.platform.CallerTypes(At(12, 0), std::string(c.letters_to_break, 'x'));
    rig.platform.SysopPresses(At(12, 0, 1), kEsc);
    rig.dialogue.SysopChat();
    EXPECT_EQ(rig.platform.sent, c.echo + std::string(c.letters_to_break, 'x') +
                                     "\r\n" + Event("Chat mode off...") + "\a")
        << c.label;
  }
}

TEST(ChatTest, TheSysopSeesWhatTheCallerTypesAtAPromptAndInAChat) {
  // Mode I on COM1, as the launcher sets every node: the keys come by the
  // auxiliary path and the dialogue is echoed on the sysop's screen.
  static const struct {
    const char* label;
    // In mode I, port 1 selects the serial path and other values the auxiliary one.
    int16_t port;
  } kCases[] = {{"auxiliary path", 0}, {"serial path", 1}};
  for (const auto& c : kCases) {
    DialogueRig rig("R   ", "I", c.port);
    rig.platform.CallerTypes(At(12, 0), "123\r");
    rig.dialogue.SetCursor(1, 22);
    rig.dialogue.DoorWrite("Enter your wager $ ");
    int16_t wager = 0;
    ASSERT_TRUE(ReadNumber(rig.dialogue, wager));
    EXPECT_EQ(wager, 123);
    // Typed on row 22, the prompt has scrolled up one row by now.
    EXPECT_EQ(rig.platform.screen.RowText(21).substr(0, 22),
              "Enter your wager $ 123")
        << c.label;

    rig.dialogue.ChatActive = true;
    rig.platform.CallerTypes(At(12, 0, 1), "abcdef");
    rig.platform.SysopTypes(At(12, 0, 2), " hi");
    rig.platform.SysopPresses(At(12, 0, 3), kEsc);
    rig.dialogue.SysopChat();
    // The chat line has scrolled up above the closing message.
    EXPECT_EQ(rig.platform.screen.RowText(18).substr(0, 10), "abcdef hi ")
        << c.label;
  }
}

TEST(ChatTest, IdleChatTimesOut) {
  DialogueRig rig;
  rig.dialogue.ChatActive = true;
  rig.platform.CallerTypes(At(12, 0), "a");
  EXPECT_THROW(rig.dialogue.SysopChat(), VisitEnded);
  // The wait restarts after the "a" at 12:00: five bells at 12:03, the time-out at 12:04.
  EXPECT_EQ(rig.platform.sent, "a\a\a\a\a\a" + Event("Keyboard timeout..."));
  EXPECT_EQ(rig.platform.now_ms, At(12, 4));
}

}  // namespace
}  // namespace zantivo
