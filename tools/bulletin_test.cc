/*
 * Checks the ranking of accounts, the layout of both bulletin forms and the files written from
 * them. One small ledger built in memory feeds the ranking and layout tests; a ledger of forty
 * players tests the size limits. ANSI output is replayed through AnsiScreen, which tracks colours
 * and cursor, so the tests compare drawn rows instead of escape codes. The file tests use a
 * temporary folder, injected file errors and a recording log.
 */
#include "tools/bulletin.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "platform/files/fake_file_system.h"
#include "platform/files/posix_file_system.h"
#include "platform/terminal/screen_model.h"
#include "tests/visit_fixture.h"
#include "tools/bulletin_files.h"

namespace zantivo {
namespace {

RecordBytes Bytes(const std::string& name, double balance) {
  return EncodeRecord({name, balance});
}

// Ties, a control byte in a name, a CP437 letter, a negative and a zero
// balance, two damaged records (one of them would lead) and a torn tail.
LedgerImage TestLedger() {
  // A record's first byte is its name's length, at most 25. With 40 there the record counts as
  // damaged, although its 99999 would beat Bob's 12000.
  RecordBytes long_length = Bytes("Old Timer", 99999);
  long_length[0] = 40;
  RecordBytes two_faults = Bytes("Hal", 10.5);
  two_faults[0] = 26;
  LedgerImage image;
  // The place in this list is the record number, so Ann is record 1 and the last entry record 8.
  // The literal for Pe is split after \xA4 because a hex escape takes in every hex digit that
  // follows, and the "a" is one.
  image.records = {Bytes("", 0),          Bytes("Ann Lee", 5000),
                   Bytes("Bob\aRay", 12000), Bytes("Cy Neg", -300),
                   Bytes("Di Zu", 5000),  Bytes("Ed Zero", 0),
                   long_length,           Bytes("Pe\xA4" "a", 700),
                   two_faults};
  image.tail_bytes = 5;
  return image;
}

TEST(BulletinTest, BestFirstTiesInRecordOrderDamageLeftOutAndNamed) {
  std::vector<LedgerDamage> left_out;
  const std::vector<Standing> standings =
      Standings(TestLedger(), kDefaultPlaces, &left_out);
  std::vector<int> records;
  for (const Standing& s : standings) records.push_back(s.record);
  // Bob's 12000 leads; Ann and Di tie at 5000 and keep record order, 1 before 4; Pe's 700 comes
  // last. Cy's -300 and Ed's 0 are not above zero and drop out.
  EXPECT_EQ(records, (std::vector<int>{2, 1, 4, 7}));
  ASSERT_EQ(left_out.size(), 3u);
  EXPECT_EQ(left_out[0].record, 6);
  EXPECT_EQ(left_out[0].what, "name length byte 40 (read as 25)");
  EXPECT_EQ(left_out[1].record, 8);
  EXPECT_EQ(left_out[1].what,
            "name length byte 26 (read as 25); "
            "balance not a whole number of dollars");
  // The five tail bytes make no whole record, so they are reported as -1, after the numbered
  // records.
  EXPECT_EQ(left_out[2].record, -1);

  EXPECT_EQ(Standings(TestLedger(), 2, &left_out).size(), 2u);
  LedgerImage empty;
  // The list still holds the findings of the call above; an empty ledger must clear it, not add to
  // it.
  EXPECT_TRUE(Standings(empty, kDefaultPlaces, &left_out).empty());
  EXPECT_TRUE(left_out.empty());
}

TEST(BulletinTest, TextIsSevenBitWithinSeventyNineColumns) {
  std::vector<LedgerDamage> left_out;
  const std::string text =
      Bulletin(BulletinForm::kText, kDefaultTitle,
               Standings(TestLedger(), kDefaultPlaces, &left_out));
  // The \a in Bob's name becomes a blank and the CP437 letter in Pe's a '?', each one column wide,
  // so the balances stay aligned.
  EXPECT_EQ(text,
            "                         ZANTIVO  -  The Best Players\r\n"
            "                         ============================\r\n"
            "\r\n"
            "              Place   Name                               Balance\r\n"
            "              -----   -------------------------   --------------\r\n"
            "                1.    Bob Ray                              12000\r\n"
            "                2.    Ann Lee                               5000\r\n"
            "                3.    Di Zu                                 5000\r\n"
            "                4.    Pe?a                                   700\r\n");
  // A title from the command line follows the same rule; nobody to show
  // still says so.
  EXPECT_EQ(Bulletin(BulletinForm::kText, "Top\x1b[2J \xE1", {}),
            "                                  Top [2J ?\r\n"
            "                                  =========\r\n"
            "\r\n"
            "              Place   Name                               Balance\r\n"
            "              -----   -------------------------   --------------\r\n"
            "                     No player has money in the bank yet.\r\n");
}

// Just the codes the bulletin sends, drawn on the screen model; anything
// else fails the test. A character in column 80 or on row 25, or a line
// feed that would scroll, is a fault: the bulletin must fit 79x24 as drawn.
class AnsiScreen {
 public:
  // Drawing sits in a void method because the fatal ASSERT macros return without a value, which a
  // constructor does not allow. After a failure Draw stops early and the test goes on with what
  // was drawn.
  explicit AnsiScreen(const std::string& bytes) { Draw(bytes); }

  void Draw(const std::string& bytes) {
    // ANSI colour numbers to the PC's.
    static const int kPc[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        // The shortest code is ESC, [ and a letter, so two more bytes must follow before the next
        // line reads one.
        ASSERT_LT(i + 2, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        const size_t end = bytes.find_first_of("mJH", i + 2);
        ASSERT_NE(end, std::string::npos);
        const std::string parameters = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'J') {
          ASSERT_EQ(parameters, "2");
          screen_.ScrollUp(1, 1, 80, 25, 0, kLightGreyOnBlack);
        } else if (bytes[end] == 'H') {
          ASSERT_EQ(parameters, "");
          screen_.MoveCursor(1, 1);
        } else {
          // The test is <= so that an empty list still gets one pass and counts as 0, the reset.
          // For "1;34" the passes read 1 and then 34.
          for (size_t at = 0; at <= parameters.size();) {
            size_t next = parameters.find(';', at);
            if (next == std::string::npos) next = parameters.size();
            // The leading "0" makes an empty parameter parse as 0, where std::stoi would throw;
            // "034" is still 34 in base ten.
            const int n = std::stoi("0" + parameters.substr(at, next - at));
            if (n == 0) {
              bold_ = false, foreground_ = 7, background_ = 0;
            } else if (n == 1) {
              bold_ = true;
            } else if (n >= 30 && n <= 37) {
              foreground_ = kPc[n - 30];
            } else if (n >= 40 && n <= 47) {
              background_ = kPc[n - 40];
            } else {
              FAIL() << "SGR " << n;
            }
            at = next + 1;
          }
          // Bold adds 8 once the whole code is read, so its order does not matter: 1;34 and 34;1
          // both give kPc[4] + 8 = 9, the frame's bright blue.
          screen_.SetColours(foreground_ + (bold_ ? 8 : 0), background_);
        }
        i = end;
      } else if (c == '\r' || c == '\n') {
        // The line feed that ends row 24 may take the cursor to row 25; one more would scroll the
        // top row away.
        ASSERT_FALSE(c == '\n' && screen_.cursor_row() == 25) << "scrolls";
        screen_.Write(std::string(1, static_cast<char>(c)));
      } else {
        ASSERT_GE(c, 32) << "control byte " << int{c};
        ASSERT_FALSE(c >= 127 && c < 160) << "not a CP437 character: " << int{c};
        ASSERT_LT(screen_.cursor_column(), 80);
        ASSERT_LT(screen_.cursor_row(), 25);
        screen_.Write(std::string(1, static_cast<char>(c)));
      }
    }
  }

  // Row `row` with the CP437 bytes the bulletin uses as UTF-8, trailing
  // blanks cut.
  std::string Row(int row) const {
    static const std::map<char, std::string> kUtf8 = {
        {'\xC9', "╔"}, {'\xBB', "╗"}, {'\xC8', "╚"}, {'\xBC', "╝"},
        {'\xCD', "═"}, {'\xBA', "║"}, {'\xC7', "╟"}, {'\xB6', "╢"},
        {'\xC4', "─"}, {'\xA4', "ñ"}};
    std::string text = screen_.RowText(row);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(' ') + 1);
    std::string out;
    for (char c : text) {
      auto it = kUtf8.find(c);
      out += it != kUtf8.end() ? it->second : std::string(1, c);
    }
    return out;
  }
  const ScreenModel& screen() const { return screen_; }
  bool reset() const { return !bold_ && foreground_ == 7 && background_ == 0; }

 private:
  ScreenModel screen_;
  bool bold_ = false;
  int foreground_ = 7, background_ = 0;
};

TEST(BulletinTest, AnsiDrawsAFramedScreenAndEndsWithTheColoursReset) {
  std::vector<LedgerDamage> left_out;
  const std::string ansi =
      Bulletin(BulletinForm::kAnsi, kDefaultTitle,
               Standings(TestLedger(), kDefaultPlaces, &left_out));
  AnsiScreen shown(ansi);
  // A frame glyph is three bytes in UTF-8, so the bar is built by appending. 76 of them, two
  // corners and the leading blank make 79 columns.
  auto bar = [](const char* glyph) {
    std::string s;
    for (int i = 0; i < 76; ++i) s += glyph;
    return s;
  };
  const std::vector<std::string> expected = {
      " ╔" + bar("═") + "╗",
      " ║                        ZANTIVO  -  The Best Players                        ║",
      " ╟" + bar("─") + "╢",
      " ║             Place   Name                               Balance             ║",
      " ╟" + bar("─") + "╢",
      " ║               1.    Bob Ray                              12000             ║",
      " ║               2.    Ann Lee                               5000             ║",
      " ║               3.    Di Zu                                 5000             ║",
      " ║               4.    Peña                                   700             ║",
      " ╚" + bar("═") + "╝",
  };
  for (int row = 1; row <= 25; ++row) {
    // Four players give ten rows: five down to the second rule, one for each player and the bottom
    // edge. Rows 11 to 25 must stay blank.
    EXPECT_EQ(shown.Row(row), row <= 10 ? expected[row - 1] : "") << "row " << row;
  }
  // Frame bright blue, the leaders yellow, names bright white, balances
  // bright green, all on black.
  const ScreenModel& screen = shown.screen();
  EXPECT_EQ(screen.at(2, 1).attribute, MakeAttribute(9, 0));
  EXPECT_EQ(screen.at(79, 6).attribute, MakeAttribute(9, 0));
  EXPECT_EQ(screen.at(18, 6).attribute, MakeAttribute(14, 0));  // "1"
  EXPECT_EQ(screen.at(24, 6).attribute, MakeAttribute(15, 0));  // "B"
  EXPECT_EQ(screen.at(65, 6).attribute, MakeAttribute(10, 0));  // "0"
  EXPECT_EQ(screen.at(18, 9).attribute, MakeAttribute(7, 0));   // "4"
  EXPECT_TRUE(shown.reset());
  EXPECT_TRUE(ansi.ends_with("\r\n\x1b[0m"));
}

TEST(BulletinTest, EveryFormFitsTwentyFourRowsWhateverIsAskedFor) {
  LedgerImage image;
  image.records.push_back(Bytes("", 0));
  for (int n = 1; n <= 40; ++n) {
    // Balances fall by one per player, so the place equals the player's number: Player 18 has
    // 1099511627775 - 18 = 1099511627757. Thirteen digits also try the width of the balance
    // column.
    image.records.push_back(Bytes("Player " + std::to_string(n), 1099511627775.0 - n));
  }
  std::vector<LedgerDamage> left_out;
  const std::vector<Standing> standings = Standings(image, 1000, &left_out);
  ASSERT_EQ(standings.size(), static_cast<size_t>(kMostPlaces));
  AnsiScreen shown(Bulletin(BulletinForm::kAnsi, std::string(200, 'T'), standings));
  // Five rows stand above the first place, so place 18 is on row 23 and the bottom edge on row 24.
  EXPECT_EQ(shown.Row(23), " ║              18.    Player 18                    1099511627757             ║");
  EXPECT_EQ(shown.Row(24).substr(0, 4), " ╚");
  EXPECT_EQ(shown.Row(2), " ║ " + std::string(74, 'T') + " ║");

  const std::string text = Bulletin(BulletinForm::kText, std::string(200, 'T'), standings);
  size_t lines = 0;
  for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  EXPECT_EQ(lines, 23u);
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    EXPECT_LE(end - start, 79u) << text.substr(start, end - start);
  }
}

TEST(BulletinTest, FormsAndPathsFromTheSysopsSetting) {
  EXPECT_EQ(FormForPath("/sbbs/text/menu/zantivo.ans"), BulletinForm::kAnsi);
  EXPECT_EQ(FormForPath("ZANTIVO.ANS"), BulletinForm::kAnsi);
  EXPECT_EQ(FormForPath("zantivo.asc"), BulletinForm::kText);
  EXPECT_EQ(FormForPath("ans"), BulletinForm::kText);
  EXPECT_EQ(BulletinPaths(""), std::vector<std::string>{});
  EXPECT_EQ(BulletinPaths("/a/z.ans::/b/z.txt:"),
            (std::vector<std::string>{"/a/z.ans", "/b/z.txt"}));
}

TEST(BulletinFilesTest, EachBulletinReplacedAndEachFailureOneLogLine) {
  TempDir dir;
  const std::string ledger = dir.File("pkr.dat");
  const RecordBytes ann = Bytes("Ann Lee", 5000);
  // The 32 zero bytes fill record 0, which the standings skip, so Ann is record 1.
  WriteFile(ledger, std::string(32, '\0') + std::string(ann.begin(), ann.end()));
  FakeFileSystem files(PosixFileSystem());
  RecordingSysopLog log;
  const std::string ans = dir.File("z.ans"), txt = dir.File("z.txt");
  WriteFile(txt, "old");

  // The second rename is the one for z.txt; z.ans is already in place by then.
  files.Fail(FileCall::kRename, EACCES, 2);
  EXPECT_EQ(WriteBulletins(files, ledger, {ans, txt}, log), 1);
  EXPECT_EQ(log.events_, std::vector<std::string>{"cannot write the bulletin " + txt +
                                                  ": rename: Permission denied"});
  EXPECT_NE(ReadFile(ans).find("Ann Lee"), std::string::npos);
  // New contents arrive by rename, so a failed one leaves the old bulletin whole.
  EXPECT_EQ(ReadFile(txt), "old");

  log.events_.clear();
  // With the ledger unreadable, WriteBulletins returns before it replaces a file, so the old
  // bulletin stays.
  files.Fail(FileCall::kOpen, EIO);
  EXPECT_EQ(WriteBulletins(files, ledger, {txt}, log), 0);
  EXPECT_EQ(log.events_, std::vector<std::string>{"cannot read " + ledger +
                                                  " for the bulletins: open: "
                                                  "Input/output error"});
  EXPECT_EQ(ReadFile(txt), "old");
}

TEST(BulletinFilesTest, RewrittenAtTheVisitsEndOnlyWhenItsBalanceChanged) {
  TempDir dir;
  const std::string ledger = dir.File("pkr.dat");
  WriteFile(ledger, std::string(32, '\0'));
  const std::string txt = dir.File("z.txt");
  RecordingSysopLog log;
  for (bool changed : {false, true}) {
    WriteFile(txt, "old");
    {
      // The inner block ends the object's life, so its destructor has run before the file is read.
      BulletinsAtVisitEnd at_end(PosixFileSystem(), ledger, changed, {txt}, log);
    }
    EXPECT_EQ(ReadFile(txt) == "old", !changed) << changed;
  }
  EXPECT_TRUE(log.events_.empty());
}

}  // namespace
}  // namespace zantivo
