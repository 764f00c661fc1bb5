/*
 * Sends frames, rows and statuses through their encoders and back, then feeds the decoders
 * malformed input. The round trips use values that could break the format, such as a zero byte, a
 * length above 255 and a name holding the separators.
 */
#include "console/protocol.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

TEST(ConsoleProtocolTest, FramesSurviveAnySplitOfTheStream) {
  const std::string big(300, 'x');
  // The three frames cover an empty payload, one that starts with a zero byte (hence the explicit
  // length of 2) and one whose length needs both bytes. They take 3, 5 and 303 bytes.
  const std::string stream =
      EncodeFrame(FrameType::kAttach) +
      EncodeFrame(FrameType::kKey, std::string("\0\x44", 2)) +
      EncodeFrame(FrameType::kStatus, big);
  // Both ends are included, so the stream also arrives whole in the first or the second append.
  // The other cuts fall inside headers and payloads, where Next must wait without losing its
  // place.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    FrameReader reader;
    std::vector<Frame> frames;
    reader.Append(stream.substr(0, cut));
    while (auto frame = reader.Next()) frames.push_back(*frame);
    reader.Append(stream.substr(cut));
    while (auto frame = reader.Next()) frames.push_back(*frame);
    ASSERT_EQ(frames.size(), 3u) << "cut at " << cut;
    EXPECT_EQ(frames[0].type, FrameType::kAttach);
    EXPECT_EQ(frames[0].payload, "");
    EXPECT_EQ(frames[1].payload, std::string("\0\x44", 2));
    EXPECT_EQ(frames[2].payload, big);
    EXPECT_EQ(reader.buffered(), 0u);
  }
}

TEST(ConsoleProtocolTest, RowCarriesCharactersAndColours) {
  ScreenModel door;
  door.SetColours(0, 7);
  // Five characters from column 75 end at 79, so column 80 keeps its default cell and shows that
  // the colours did not spread.
  door.MoveCursor(75, 24);
  door.Write("Time!");  // up to column 79, black on light grey
  ScreenModel console;
  ASSERT_TRUE(ApplyRow(RowPayload(door, 24), console));
  EXPECT_EQ(console.RowText(24), door.RowText(24));
  EXPECT_EQ(console.at(79, 24), (Cell{'!', MakeAttribute(0, 7)}));
  EXPECT_EQ(console.at(80, 24), Cell{});
  // Malformed rows change nothing.
  std::string bad_row = RowPayload(door, 24);
  // One past the last row, with the size still right, so only the range check can refuse it.
  bad_row[0] = 26;
  EXPECT_FALSE(ApplyRow(bad_row, console));
  // Without its first byte the payload is 160 bytes long and fails on size.
  EXPECT_FALSE(ApplyRow(RowPayload(door, 24).substr(1), console));
}

TEST(ConsoleProtocolTest, StatusRoundTripAndRefusals) {
  VisitStatus status;
  status.caller_name = "Jane=Doe\nthe second";  // kept whole, whatever it holds
  status.time_on_minute = 1430;
  status.start_minute = 1425;
  status.minutes_allowed = 60;
  status.bank_known = true;
  status.bank = -350;
  std::optional<ServedStatus> served = DecodeStatus(EncodeStatus(status, 5));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->now_minute, 5);
  EXPECT_EQ(served->status.caller_name, status.caller_name);
  EXPECT_EQ(served->status.time_on_minute, 1430);
  EXPECT_EQ(served->status.start_minute, 1425);
  EXPECT_EQ(served->status.minutes_allowed, 60);
  EXPECT_TRUE(served->status.bank_known);
  EXPECT_EQ(served->status.bank, -350);

  // The amount is still -350 in the status, but the flag alone decides that a dash is sent.
  status.bank_known = false;
  served = DecodeStatus(EncodeStatus(status, 5));
  ASSERT_TRUE(served);
  EXPECT_FALSE(served->status.bank_known);

  // In turn: an empty payload, no bank, a value that is not a number, no allowance, and no caller.
  for (const char* bad :
       {"", "now=1\ntime_on=2\nstart=3\nallowed=4\ncaller=x",
        "now=x\ntime_on=2\nstart=3\nallowed=4\nbank=-\ncaller=x",
        "now=1\ntime_on=2\nstart=3\nbank=-\ncaller=x",
        "now=1\ntime_on=2\nstart=3\nallowed=4\nbank=-\n"}) {
    EXPECT_FALSE(DecodeStatus(bad)) << bad;
  }
}

}  // namespace
}  // namespace zantivo
