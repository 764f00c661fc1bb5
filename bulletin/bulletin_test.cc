/*
 * Checks the standings, the bytes of each bulletin form, and the writing of bulletin files.
 * Hand-built ledger images go through Standings and Bulletin; text is compared byte for byte,
 * while ANSI output is played through AnsiScreen, a small interpreter that fails on a code or
 * position the bulletin must not use and leaves cells and colours to inspect. The file tests run
 * real files in a temporary folder, through a fake that injects errors, and compare contents and
 * log lines.
 */
#include "bulletin/bulletin.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>

#include "bulletin/bulletin_files.h"
#include "platform/files/fake_file_system.h"
#include "platform/files/file_system_posix.h"
#include "platform/terminal/screen_model.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// Goes through the ledger's own encoder, so a test that needs damage has to overwrite bytes of the
// result afterwards.
RecordBytes Bytes(const std::string& name, double balance) {
  return EncodeRecord({name, balance});
}

// Ties, a control byte in a name, a CP437 letter, a debt and a zero
// balance, two damaged records (one of them would lead), a record with no
// name and a torn tail.
LedgerImage TestLedger() {
  // Byte 0 holds the name's length. 40 is more than the 25 characters a name can have, so this
  // record is damaged, and its 99999 would otherwise take first place.
  RecordBytes long_length = Bytes("Old Timer", 99999);
  long_length[0] = 40;
  // Two findings on one record: a length of 26, one past the limit, and a balance with half a
  // dollar. They must come out as one entry joined by "; ".
  RecordBytes two_faults = Bytes("Hal", 10.5);
  two_faults[0] = 26;
  LedgerImage image;
  // The position in this list is the record number: 0 is nobody's, 6 and 8 are the damaged ones, 9
  // has a balance but no name. The literal "Pe\xA4" "a" is split because a hex escape would take
  // the following 'a' as another digit.
  image.records = {Bytes("", 0),          Bytes("Ann Lee", 5000),
                   Bytes("Bob\aRay", 12000), Bytes("Cy Neg", -300),
                   Bytes("Di Zu", 5000),  Bytes("Ed Zero", 0),
                   long_length,           Bytes("Pe\xA4" "a", 700),
                   two_faults,            Bytes("", 250)};
  // Five bytes left over after the last whole record, reported as record -1.
  image.tail_bytes = 5;
  return image;
}

TEST(BulletinTest, EveryNamedAccountBestFirstTiesInRecordOrderDamageNamed) {
  // The stale entry shows that Standings clears the list before it fills it; without the clear
  // there would be four entries below.
  std::vector<LedgerDamage> left_out = {{99, "stale"}};
  const std::vector<Standing> standings =
      Standings(TestLedger(), kDefaultPlaces, &left_out);
  std::vector<int> records;
  for (const Standing& s : standings) records.push_back(s.record);
  // 12000, then the two at 5000 with record 1 before record 4, then 700, 0 and -300. Records 6, 8
  // and 9 are missing: two damaged, one without a name.
  EXPECT_EQ(records, (std::vector<int>{2, 1, 4, 7, 5, 3}));
  ASSERT_EQ(left_out.size(), 3u);
  EXPECT_EQ(left_out[0].record, 6);
  EXPECT_EQ(left_out[0].what, "name length byte 40 (read as 25)");
  EXPECT_EQ(left_out[1].record, 8);
  EXPECT_EQ(left_out[1].what,
            "name length byte 26 (read as 25); "
            "balance not a whole number of dollars");
  EXPECT_EQ(left_out[2].record, -1);

  // Six accounts qualify, so the caller's limit of 2 does the cutting here.
  EXPECT_EQ(Standings(TestLedger(), 2, &left_out).size(), 2u);
  // An image with no records at all, not even record 0, must give no places and no damage, and
  // must clear the entries of the call before.
  LedgerImage empty;
  EXPECT_TRUE(Standings(empty, kDefaultPlaces, &left_out).empty());
  EXPECT_TRUE(left_out.empty());
}

TEST(BulletinTest, TextIsSevenBitWithinSeventyNineColumns) {
  std::vector<LedgerDamage> left_out;
  const std::string text =
      Bulletin(BulletinForm::kText, kDefaultTitle,
               Standings(TestLedger(), kDefaultPlaces, &left_out));
  // The title has 37 characters, so it is indented (76 - 37) / 2 = 19 columns plus the line's
  // leading blank. The table is 50 wide: 13 plus 1. In the second case the escape byte becomes a
  // blank and \xE1 a '?', and the underline follows that shown title, 9 characters long.
  EXPECT_EQ(text,
            "                    ZANTIVO  -  Standings by Bank Balance\r\n"
            "                    =====================================\r\n"
            "\r\n"
            "              Place   Name                          Bank balance\r\n"
            "              -----   -------------------------   --------------\r\n"
            "                1.    Bob Ray                              12000\r\n"
            "                2.    Ann Lee                               5000\r\n"
            "                3.    Di Zu                                 5000\r\n"
            "                4.    Pe?a                                   700\r\n"
            "                5.    Ed Zero                                  0\r\n"
            "                6.    Cy Neg                                -300\r\n");
  // A title from the command line follows the same rule; nobody to show
  // still says so.
  EXPECT_EQ(Bulletin(BulletinForm::kText, "Top\x1b[2J \xE1", {}),
            "                                  Top [2J ?\r\n"
            "                                  =========\r\n"
            "\r\n"
            "              Place   Name                          Bank balance\r\n"
            "              -----   -------------------------   --------------\r\n"
            "                            Nobody has played yet.\r\n");
}

// Just the codes the bulletin sends, drawn on the screen model cut to
// `rows` rows (24: a terminal with a status line); anything else fails the
// test. A character in column 80 or on the last row, or a line feed that
// would scroll, is a fault: the bulletin must leave the last row to the
// cursor and the board's pause prompt.
class AnsiScreen {
 public:
  explicit AnsiScreen(const std::string& bytes, int rows = 25) : rows_(rows) {
    Draw(bytes);
  }

  // Kept out of the constructor because the fatal ASSERT macros return from the function they
  // stand in and need it to be void. After a failure Draw stops, but the test that called it goes
  // on. Colours persist from one call to the next.
  void Draw(const std::string& bytes) {
    // ANSI colour numbers to the PC's.
    static const int kPc[] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (c == 0x1b) {
        ASSERT_LT(i + 2, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        // Takes everything up to the first of the three accepted final letters as parameters. In
        // "\x1b[H" the letter is found at i + 2 and the parameters are empty.
        const size_t end = bytes.find_first_of("mJH", i + 2);
        ASSERT_NE(end, std::string::npos);
        const std::string parameters = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'J') {
          ASSERT_EQ(parameters, "2");
          // The clear covers all 25 rows of the model even when rows_ is 24, as rows_ only limits
          // where output may go.
          screen_.ScrollUp(1, 1, 80, 25, 0, kLightGreyOnBlack);
        } else if (bytes[end] == 'H') {
          ASSERT_EQ(parameters, "");
          screen_.MoveCursor(1, 1);
        } else {
          // The <= lets the loop run once for an empty parameter string, which counts as a reset.
          // "0;1;34" gives 0, 1 and 34: reset, bold, then kPc[4] = 1, which with bold becomes
          // colour 9, bright blue.
          for (size_t at = 0; at <= parameters.size();) {
            size_t next = parameters.find(';', at);
            if (next == std::string::npos) next = parameters.size();
            // The leading "0" makes an empty parameter read as 0; std::stoi would throw on an
            // empty string. It doesn't change other numbers: "034" is still 34 in base ten.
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
          // Set after the last parameter, so the order of bold and colour within one sequence
          // doesn't matter. Bold adds 8, which selects the bright half of the palette.
          screen_.SetColours(foreground_ + (bold_ ? 8 : 0), background_);
        }
        // Leaves i on the final letter; the loop's own increment steps past it.
        i = end;
      } else if (c == '\r' || c == '\n') {
        // Only a line feed can scroll, so a carriage return on the last row is accepted.
        ASSERT_FALSE(c == '\n' && screen_.cursor_row() >= rows_) << "scrolls";
        screen_.Write(std::string(1, static_cast<char>(c)));
      } else {
        // The comparisons use the unsigned byte; as a signed char, the CP437 bytes from 128 up
        // would be negative and fail the first check.
        ASSERT_GE(c, 32) << "control byte " << int{c};
        ASSERT_FALSE(c >= 127 && c < 160) << "not a CP437 character: " << int{c};
        // Strictly less, so the rightmost character allowed is in column 79, where the frame's
        // right side stands. The row check likewise keeps the last row free of characters, though
        // the cursor may rest there.
        ASSERT_LT(screen_.cursor_column(), 80);
        ASSERT_LT(screen_.cursor_row(), rows_);
        screen_.Write(std::string(1, static_cast<char>(c)));
      }
    }
  }

  // Row `row` with the CP437 bytes the bulletin uses as UTF-8, trailing
  // blanks cut.
  std::string Row(int row) const {
    // Each CP437 byte maps to a string because its UTF-8 form takes several bytes; this lets the
    // expected rows be written as they look. Bytes not listed pass through unchanged.
    static const std::map<char, std::string> kUtf8 = {
        {'\xC9', "╔"}, {'\xBB', "╗"}, {'\xC8', "╚"}, {'\xBC', "╝"},
        {'\xCD', "═"}, {'\xBA', "║"}, {'\xC7', "╟"}, {'\xB6', "╢"},
        {'\xC4', "─"}, {'\xA4', "ñ"}};
    std::string text = screen_.RowText(row);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased and Row returns an empty string.
    text.erase(text.find_last_not_of(' ') + 1);
    std::string out;
    for (char c : text) {
      auto it = kUtf8.find(c);
      out += it != kUtf8.end() ? it->second : std::string(1, c);
    }
    return out;
  }
  // The board's pause prompt, written where the cursor stands.
  void Prompt(const std::string& text) {
    // Unlike Draw, this may write on the last row. The second check keeps the prompt out of column
    // 80: its last character lands at column + size - 1, at most 79.
    ASSERT_LE(screen_.cursor_row(), rows_);
    ASSERT_LE(screen_.cursor_column() + static_cast<int>(text.size()), 80);
    screen_.Write(text);
  }
  const ScreenModel& screen() const { return screen_; }
  // Answers from the colours Draw tracked, so it tells whether the bytes drawn so far end in the
  // default light grey on black.
  bool reset() const { return !bold_ && foreground_ == 7 && background_ == 0; }

 private:
  const int rows_;
  ScreenModel screen_;
  bool bold_ = false;
  int foreground_ = 7, background_ = 0;
};

// Appends the glyph 76 times, the frame's inside width. It takes a string because a box-drawing
// glyph is several bytes in UTF-8 and the string constructor that repeats a char would not do.
std::string Bar(const char* glyph) {
  std::string s;
  for (int i = 0; i < 76; ++i) s += glyph;
  return s;
}

// New callers are stored at zero or below (the advance is paid back from
// their bank), and they are the standings all the same.
TEST(BulletinTest, AnsiShowsStandingsWhenEveryBalanceIsZeroOrBelow) {
  // The two zero balances tie and stay in record order, 1 before 3. The deepest debt is 14
  // characters with its sign and so fills the balance column exactly. The last record has a
  // balance but no name and must not appear.
  LedgerImage image;
  image.records = {Bytes("", 0),           Bytes("New Caller", 0),
                   Bytes("Bob\aRay", -300),  Bytes("Pe\xA4" "a", 0),
                   Bytes("Deep Debt", -1099511627775.0), Bytes("", -50)};
  std::vector<LedgerDamage> left_out;
  const std::string ansi = Bulletin(BulletinForm::kAnsi, kDefaultTitle,
                                    Standings(image, kDefaultPlaces, &left_out));
  AnsiScreen shown(ansi);
  const std::vector<std::string> expected = {
      " ╔" + Bar("═") + "╗",
      " ║                   ZANTIVO  -  Standings by Bank Balance                    ║",
      " ╟" + Bar("─") + "╢",
      " ║             Place   Name                          Bank balance             ║",
      " ╟" + Bar("─") + "╢",
      " ║               1.    New Caller                               0             ║",
      " ║               2.    Peña                                     0             ║",
      " ║               3.    Bob Ray                               -300             ║",
      " ║               4.    Deep Debt                   -1099511627775             ║",
      " ╚" + Bar("═") + "╝",
  };
  // Five lines above the places, four places and the bottom border make 10 rows. The rest of the
  // screen is checked too, and must be blank.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(shown.Row(row), row <= 10 ? expected[row - 1] : "") << "row " << row;
  }
  // Frame bright blue, the leaders yellow, names bright white, balances
  // bright green, all on black.
  const ScreenModel& screen = shown.screen();
  // The arguments are column, then row. The frame stands in columns 2 and 79. The inside starts at
  // 3, and an indent of 13 puts the place at 16, its digit at 18, the name at 24 and the balance
  // in 52 to 65.
  EXPECT_EQ(screen.at(2, 1).attribute, MakeAttribute(9, 0));
  EXPECT_EQ(screen.at(79, 6).attribute, MakeAttribute(9, 0));
  EXPECT_EQ(screen.at(18, 6).attribute, MakeAttribute(14, 0));  // "1"
  EXPECT_EQ(screen.at(24, 6).attribute, MakeAttribute(15, 0));  // "N"
  EXPECT_EQ(screen.at(65, 6).attribute, MakeAttribute(10, 0));  // "0"
  // Row 9 is the fourth place, the first one past the three leaders, so its number is plain light
  // grey.
  EXPECT_EQ(screen.at(18, 9).attribute, MakeAttribute(7, 0));   // "4"
  EXPECT_TRUE(shown.reset());
  EXPECT_TRUE(ansi.ends_with("\r\n\x1b[0m"));
}

// Callers of two boards who share a name are two places, each with its
// board's tag.
TEST(BulletinTest, LeagueShowsEachPlaceWithItsBoardsTag) {
  // Built by hand and ranked without a ledger. The two balances of 700 come from different boards
  // and must keep the order given here, SYNC before A/B.
  const std::vector<Standing> standings = BestFirst(
      {{"SYNC", 1, {"Sam Lee", 700}}, {"SYNC", 2, {"Ann Roe", -20}},
       {"WWIV", 1, {"Sam Lee", 900}}, {"A/B", 3, {"Cy \xA4", 700}}},
      kDefaultPlaces);
  // The tag column adds 8 and a gap of 3, so the table is 61 wide and its indent is (76 - 61) / 2
  // = 7, plus the leading blank. The odd column left over goes to the right side.
  EXPECT_EQ(Bulletin(BulletinForm::kText, kDefaultLeagueTitle, standings, true),
            "                 ZANTIVO  -  League Standings by Bank Balance\r\n"
            "                 ============================================\r\n"
            "\r\n"
            "        Place   Board      Name                          Bank balance\r\n"
            "        -----   --------   -------------------------   --------------\r\n"
            "          1.    WWIV       Sam Lee                                900\r\n"
            "          2.    SYNC       Sam Lee                                700\r\n"
            "          3.    A/B        Cy ?                                   700\r\n"
            "          4.    SYNC       Ann Roe                                -20\r\n");
  const AnsiScreen shown(
      Bulletin(BulletinForm::kAnsi, kDefaultLeagueTitle, standings, true));
  EXPECT_EQ(shown.Row(6),
            " ║         1.    WWIV       Sam Lee                                900        ║");
  EXPECT_EQ(shown.Row(8),
            " ║         3.    A/B        Cy ñ                                   700        ║");
  // With the indent of 7 the place starts in column 10, and the tag follows at 10 + 5 + 3 = 18.
  EXPECT_EQ(shown.screen().at(18, 6).attribute, MakeAttribute(3, 0));  // "W", cyan
}

// Boards that convert a display file's 8-bit bytes (as Latin-1 to CP437)
// show the 7-bit screen as it is: the same cells and colours, the frame in
// ASCII and a CP437 letter as '?'.
TEST(BulletinTest, SevenBitScreenIsTheAnsiScreenInAscii) {
  std::vector<LedgerDamage> left_out;
  const std::vector<Standing> standings =
      Standings(TestLedger(), kDefaultPlaces, &left_out);
  const std::string ascii =
      Bulletin(BulletinForm::kAnsiAscii, kDefaultTitle, standings);
  // Checks the raw bytes, escape sequences included, before anything is drawn.
  for (char c : ascii) ASSERT_LT(static_cast<unsigned char>(c), 128u);
  const std::map<char, char> kStandIn = {
      {'\xC9', '+'}, {'\xBB', '+'}, {'\xC8', '+'}, {'\xBC', '+'}, {'\xCD', '='},
      {'\xBA', '|'}, {'\xC7', '+'}, {'\xB6', '+'}, {'\xC4', '-'}, {'\xA4', '?'}};
  const AnsiScreen box(Bulletin(BulletinForm::kAnsi, kDefaultTitle, standings));
  const AnsiScreen shown(ascii);
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      Cell expected = box.screen().at(column, row);
      auto it = kStandIn.find(expected.character);
      if (it != kStandIn.end()) expected.character = it->second;
      ASSERT_EQ(shown.screen().at(column, row), expected) << column << "," << row;
    }
  }
  // The loop only compares the two screens with each other; this pins one row to a fixed text.
  EXPECT_EQ(shown.Row(1), " +" + std::string(76, '=') + "+");
}

// 40 accounts in no order, debts among them: the best kMostPlaces, and
// in every form the whole frame on a 24-row screen with the board's pause
// prompt on the row after it.
TEST(BulletinTest, CappedBestFirstAndWholeOnTwentyFourRowsWithThePrompt) {
  LedgerImage image;
  image.records.push_back(Bytes("", 0));
  // 17 and 40 share no factor, so n * 17 % 40 takes each value from 0 to 39 once, out of order.
  // The balances are therefore distinct, from -5000 to 34000.
  for (int n = 1; n <= 40; ++n) {
    image.records.push_back(
        Bytes("Player " + std::to_string(n), (n * 17 % 40) * 1000.0 - 5000));
  }
  std::vector<LedgerDamage> left_out;
  // Asks for 1000 places, which must be cut to kMostPlaces. The balances fall by 1000 a place, so
  // the seventeenth is 34000 - 16000 = 18000.
  const std::vector<Standing> standings = Standings(image, 1000, &left_out);
  ASSERT_EQ(standings.size(), static_cast<size_t>(kMostPlaces));
  for (size_t n = 0; n < standings.size(); ++n) {
    EXPECT_EQ(standings[n].account.Balance, 34000.0 - 1000.0 * n) << n;
  }
  static const struct {
    BulletinForm form;
    bool league;
    const char* top;  // row 1, the frame's top left or the title
  } kCases[] = {
      {BulletinForm::kAnsi, false, " ╔═"},
      {BulletinForm::kAnsiAscii, false, " +="},
      {BulletinForm::kText, false, "  T"},
      {BulletinForm::kAnsi, true, " ╔═"},
      {BulletinForm::kText, true, "  T"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.form) << " " << c.league);
    // The title of 200 characters must be cut to 74. Centred in 76 it has one blank before it, or
    // two with the line's own, which is the "  T" expected in text form.
    AnsiScreen shown(Bulletin(c.form, std::string(200, 'T'), standings, c.league), 24);
    shown.Prompt("[Hit a key] ");
    EXPECT_TRUE(shown.Row(1).starts_with(c.top)) << shown.Row(1);
    const bool text = c.form == BulletinForm::kText;
    EXPECT_NE(shown.Row(text ? 1 : 2).find(std::string(74, 'T')), std::string::npos);
    // Both layouts have five lines before the first place, so place 17 is on row 22 in each of
    // them.
    EXPECT_NE(shown.Row(22).find("17."), std::string::npos) << shown.Row(22);
    EXPECT_NE(shown.Row(22).find("18000"), std::string::npos) << shown.Row(22);
    // Text ends with the last place on row 22 and leaves the cursor on 23. The framed forms have a
    // bottom border on row 23, so the cursor stands on 24, the last row of this screen.
    EXPECT_EQ(shown.screen().cursor_row(), text ? 23 : 24);
    EXPECT_EQ(shown.Row(shown.screen().cursor_row()), "[Hit a key]");
  }
}

TEST(BulletinTest, FormsAndPathsFromTheSysopsSetting) {
  EXPECT_EQ(FormForPath("/sbbs/text/menu/zantivo.ans"), BulletinForm::kAnsi);
  EXPECT_EQ(FormForPath("ZANTIVO.ANS"), BulletinForm::kAnsi);
  EXPECT_EQ(FormForPath("zantivo.asc"), BulletinForm::kText);
  // Shorter than four characters, so there is no suffix to compare and the form falls back to
  // text.
  EXPECT_EQ(FormForPath("ans"), BulletinForm::kText);
  EXPECT_EQ(FormForPath("/dd/bulletins/bulletin.5.GFX"), BulletinForm::kAnsiAscii);
  EXPECT_EQ(FormForPath("/dd/bulletins/bulletin.5.txt"), BulletinForm::kText);
  EXPECT_EQ(BulletinPaths(""), std::vector<std::string>{});
  // The doubled and the trailing ':' each enclose an empty piece, which must not become a path.
  EXPECT_EQ(BulletinPaths("/a/z.ans::/b/z.txt:"),
            (std::vector<std::string>{"/a/z.ans", "/b/z.txt"}));
}

TEST(BulletinFilesTest, EachBulletinReplacedAndEachFailureOneLogLine) {
  TempDir dir;
  const std::string ledger = dir.File("pkr.dat");
  const RecordBytes ann = Bytes("Ann Lee", 5000);
  // 32 zero bytes stand for record 0, so Ann Lee is record 1, the first that can be a player.
  WriteFile(ledger, std::string(32, '\0') + std::string(ann.begin(), ann.end()));
  FakeFileSystem files(PosixFileSystem());
  RecordingSysopLog log;
  const std::string ans = dir.File("z.ans"), txt = dir.File("z.txt");
  WriteFile(txt, "old");

  // The 2 picks the second rename: the first bulletin goes through and the second fails. The old
  // contents of z.txt must survive, and only one file is counted.
  files.Fail(FileCall::kRename, EACCES, 2);
  EXPECT_EQ(WriteBulletins(files, ledger, "", {ans, txt}, log), 1);
  EXPECT_EQ(log.events_, std::vector<std::string>{"cannot write the bulletin " + txt +
                                                  ": rename: Permission denied"});
  EXPECT_NE(ReadFile(ans).find("Ann Lee"), std::string::npos);
  EXPECT_EQ(ReadFile(txt), "old");

  // A folder that cannot be synced leaves the new bulletin in place, not
  // yet durable, and the sysop told.
  log.events_.clear();
  files.Fail(FileCall::kSyncFolder, EIO);
  EXPECT_EQ(WriteBulletins(files, ledger, "", {txt}, log), 0);
  EXPECT_EQ(log.events_, std::vector<std::string>{"cannot write the bulletin " + txt +
                                                  ": fsync folder: Input/output error"});
  EXPECT_NE(ReadFile(txt).find("Ann Lee"), std::string::npos);
  // Puts the old contents back, so that the next case can tell whether the file was touched.
  WriteFile(txt, "old");

  log.events_.clear();
  // The ledger is opened before any bulletin, so this failure hits the read, and the log line
  // names the ledger instead of z.txt.
  files.Fail(FileCall::kOpen, EIO);
  EXPECT_EQ(WriteBulletins(files, ledger, "", {txt}, log), 0);
  EXPECT_EQ(log.events_, std::vector<std::string>{"cannot read " + ledger +
                                                  " for the bulletins: open: "
                                                  "Input/output error"});
  EXPECT_EQ(ReadFile(txt), "old");
}

TEST(BulletinFilesTest, RewrittenAtTheVisitsEndOnlyWhenItsBalanceChanged) {
  TempDir dir;
  const std::string ledger = dir.File("pkr.dat");
  // A ledger with only record 0 has no players, yet a bulletin is still written when the flag is
  // set.
  WriteFile(ledger, std::string(32, '\0'));
  const std::string txt = dir.File("z.txt");
  RecordingSysopLog log;
  for (bool changed : {false, true}) {
    WriteFile(txt, "old");
    {
      // The work happens at the closing brace of this inner block. The object keeps references to
      // ledger and changed, and both live on past that brace.
      BulletinsAtVisitEnd at_end(PosixFileSystem(), ledger, changed, {txt}, "", log);
    }
    // The file must still read "old" exactly when the flag was false.
    EXPECT_EQ(ReadFile(txt) == "old", !changed) << changed;
  }
  EXPECT_TRUE(log.events_.empty());
}

}  // namespace
}  // namespace zantivo
