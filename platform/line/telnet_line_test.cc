/*
 * Runs a telnet line over a MemoryLine and compares both directions: what the game receives and
 * what goes back to the client. Converse does this for the two table tests, sending a prompt, then
 * draining the input, which also triggers the protocol's answers. The last test looks at sending
 * alone.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/line/telnet_line.h"
#include "tests/memory_line.h"

namespace zantivo {
namespace {

constexpr char IAC = '\xff';
constexpr char SB = '\xfa';
constexpr char SE = '\xf0';
constexpr char AYT = '\xf6';
constexpr char NOP = '\xf1';
constexpr char WILL = '\xfb';
constexpr char DONT = '\xfe';
constexpr char COMPRESS2 = 86;
constexpr char NAWS = 31;
constexpr char TTYPE = 24;

// The size comes from the list, not from a terminator, so zero bytes such as those in the NAWS
// case stay in the string.
std::string Bytes(std::initializer_list<char> bytes) { return {bytes}; }

// What the game receives from `input` through a telnet line that did not
// negotiate, and what the line sent back, after `prompt` was sent.
struct Exchange {
  std::string received;
  std::string answered;
};

Exchange Converse(const std::string& input, const std::string& prompt = "") {
  auto memory = std::make_unique<MemoryLine>(input);
  MemoryLine& inner = *memory;
  std::unique_ptr<CallerLine> line = NewTelnetLine(std::move(memory), false);
  // Sent first because the telnet line remembers the text since the last line end and repeats it
  // after an Are-You-There. The copy that reached `inner.sent` is then cleared, leaving only the
  // answers.
  line->Send(prompt);
  inner.sent.clear();
  Exchange result;
  // Answers are made while Receive works through the input, so `inner.sent` is complete only after
  // this loop.
  while (std::optional<uint8_t> byte = line->Receive()) {
    result.received.push_back(static_cast<char>(*byte));
  }
  result.answered = inner.sent;
  return result;
}

TEST(TelnetLineTest, OnlyTheCallersTypingReachesTheGame) {
  // Each of these bytes is dropped by the telnet line's own framing, so the library is first fed
  // at the `k` that follows.
  const std::string long_subnegotiation =
      Bytes({IAC, SB, TTYPE}) + std::string(20000, 'q') + Bytes({IAC, SE});
  // An IAC is held until the next byte decides its meaning. IAC IAC goes to the library as a pair
  // and returns as one data byte; IAC NOP inside a subnegotiation ends it, so the `y` after it is
  // typing again.
  static const struct {
    const char* label;
    std::string input;
    std::string received;
  } kCases[] = {
      {"plain typing", "12\r", "12\r"},
      {"commands", Bytes({'a', IAC, NOP, 'b'}), "ab"},
      {"a doubled 0xFF is one data byte", Bytes({'a', IAC, IAC, 'b'}),
       "a\xff" "b"},
      {"CR NUL and CR LF go on to the dialogue as they are",
       std::string("1\r\0" "2\r\n", 6), std::string("1\r\0" "2\r\n", 6)},
      {"a subnegotiation", Bytes({IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE, 'x'}),
       "x"},
      {"a doubled 0xFF inside a subnegotiation",
       Bytes({IAC, SB, TTYPE, IAC, IAC, 'z', IAC, SE, 'y'}), "y"},
      {"another command ends a subnegotiation",
       Bytes({IAC, SB, TTYPE, 'z', IAC, NOP, 'y'}), "y"},
      {"a subnegotiation longer than the library holds",
       long_subnegotiation + "k", "k"},
      // The door refused COMPRESS2; what follows is typing, even bytes
      // that would begin a compressed stream.
      {"COMPRESS2 unasked",
       Bytes({IAC, SB, COMPRESS2, IAC, SE, '1', 'x', '\x9c', '2'}),
       "1x\x9c" "2"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Converse(c.input).received, c.received) << c.label;
  }
}

TEST(TelnetLineTest, AnswersTheProtocolAndNothingElse) {
  // The answer opens with a line end only when there is a line to show again. After `Hello\r\n`
  // nothing is kept, so it is just the reply; at the wager prompt, `Bank` was cleared by its line
  // end and only the second line returns, backspaces included.
  static const struct {
    const char* label;
    std::string input;
    std::string prompt;  // sent before the input arrives
    std::string answered;
  } kCases[] = {
      {"an option the door does not use is refused",
       Bytes({IAC, WILL, NAWS}), "", Bytes({IAC, DONT, NAWS})},
      {"a subnegotiation is not answered", Bytes({IAC, SB, NAWS, 1, IAC, SE}),
       "", ""},
      {"Are You There on an empty line", Bytes({IAC, AYT}), "Hello\r\n",
       "[Yes]\r\n"},
      // The caller sees the prompt and the digits typed so far again;
      // the bell is not rung twice.
      {"Are You There at a prompt", Bytes({IAC, AYT}),
       "Bank\r\nEnter your wager $ \a12\b \b3",
       "\r\n[Yes]\r\nEnter your wager $ 12\b \b3"},
      {"Are You There inside a subnegotiation", Bytes({IAC, SB, TTYPE, IAC, AYT}),
       "> ", "\r\n[Yes]\r\n> "},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Converse(c.input, c.prompt).answered, c.answered) << c.label;
  }
}

TEST(TelnetLineTest, DoublesTheByte255InWhatItSends) {
  auto memory = std::make_unique<MemoryLine>("");
  MemoryLine& inner = *memory;
  // Negotiating would put the option requests into `inner.sent` ahead of the three bytes compared
  // here.
  std::unique_ptr<CallerLine> line = NewTelnetLine(std::move(memory), false);
  line->Send("a\xff" "b");
  EXPECT_EQ(inner.sent, Bytes({'a', IAC, IAC, 'b'}));
}

}  // namespace
}  // namespace zantivo
