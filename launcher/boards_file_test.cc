/*
 * Checks how a boards file's text is parsed, how its mode is judged, how it is loaded from disk
 * and how peers match address ranges. The parsing and mode tests work in memory, while the loading
 * test writes real files under the temporary folder and takes LoadBoardsFile through success, a
 * warning and its refusals. The table tests put the row's input in their failure messages, so a
 * failing row can be told from its neighbours.
 */
#include "launcher/boards_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "launcher/address_range.h"

namespace zantivo {
namespace {

TEST(BoardsFileTest, ReadsEveryKindOfLine) {
  const char kText[] =
      "# boards this server takes\n"
      "\n"
      "board ABC s3cr#t /srv/zantivo/abc 127.0.0.1,10.1.0.0/16 callers=4\r\n"
      "  board x9 other   /srv/zantivo/league/ ::1   # the league's\n"
      "callers 20\n"
      "door zantivo\n"
      "door poker2\n"
      "league /srv/zantivo/league.txt\n"
      "log /var/log/zantivo/server.log\n";
  Status status;
  const std::optional<BoardsFile> file = ParseBoardsFile(kText, &status);
  // An ASSERT, since the lines below dereference `file` and an empty optional must end the test
  // here.
  ASSERT_TRUE(file) << status.ToString();
  ASSERT_EQ(file->boards.size(), 2u);
  const BoardEntry& abc = file->boards[0];
  EXPECT_EQ(abc.tag, "ABC");
  EXPECT_EQ(abc.secret, "s3cr#t");  // # within a field is no comment
  EXPECT_EQ(abc.folder, "/srv/zantivo/abc");
  EXPECT_EQ(abc.addresses, (std::vector<std::string>{"127.0.0.1", "10.1.0.0/16"}));
  EXPECT_EQ(abc.max_callers, 4);
  EXPECT_EQ(abc.line, 3);
  const BoardEntry& x9 = file->boards[1];
  // The slash that ends the folder in the text is dropped. This line also has leading blanks, a
  // run of blanks between fields and a comment after the last field.
  EXPECT_EQ(x9.folder, "/srv/zantivo/league");
  // 0 stands for a board line without callers=; a written callers=0 is refused, so the two can't
  // be confused.
  EXPECT_EQ(x9.max_callers, 0);
  EXPECT_EQ(file->max_callers, 20);
  EXPECT_EQ(file->door_codes, (std::vector<std::string>{"zantivo", "poker2"}));
  EXPECT_EQ(file->league_bulletin, "/srv/zantivo/league.txt");
  EXPECT_EQ(file->log_path, "/var/log/zantivo/server.log");
  // Comparing addresses shows that FindBoard returns a pointer into `file->boards`, not a copy, so
  // the result must not outlive the file.
  EXPECT_EQ(FindBoard(*file, "x9"), &x9);
  // Tags are matched with their case.
  EXPECT_EQ(FindBoard(*file, "X9"), nullptr);
}

TEST(BoardsFileTest, DefaultsWhenOnlyABoardIsNamed) {
  Status status;
  const auto file = ParseBoardsFile("board A pw /a 127.0.0.1", &status);
  ASSERT_TRUE(file) << status.ToString();
  EXPECT_EQ(file->max_callers, 0);
  // The default code appears only when no door line is given; the test above gets just the codes
  // it names, in file order.
  EXPECT_EQ(file->door_codes, std::vector<std::string>{kDefaultDoorCode});
  EXPECT_EQ(file->league_bulletin, "");
}

TEST(BoardsFileTest, EachBadLineIsNamedByNumberWithoutItsSecret) {
  // `says` is a part of the expected message, not the whole, so wording around it may change
  // freely.
  static const struct {
    const char* line;
    const char* says;
  } kCases[] = {
      {"board ABC SeCrEt", "2 fields after \"board\""},
      {"board ABC SeCrEt /a 127.0.0.1 callers=2 more", "6 fields"},
      {"board ABCDEFGHI SeCrEt /a 127.0.0.1", "\"ABCDEFGHI\" is not 1-8"},
      {"board A-B SeCrEt /a 127.0.0.1", "\"A-B\""},
      {"board ABC SeCrEt a/b 127.0.0.1", "a/b is not an absolute path"},
      {"board ABC SeCrEt /a 127.0.0.256", "\"127.0.0.256\" is neither"},
      {"board ABC SeCrEt /a 127.0.0.1,", "\"\" is neither"},
      {"board ABC SeCrEt /a 10.0.0.0/33", "\"10.0.0.0/33\""},
      {"board ABC SeCrEt /a ::1/", "\"::1/\""},
      {"board ABC SeCrEt /a localhost", "\"localhost\""},
      {"board ABC SeCrEt /a ::1 callers=0", "\"callers=0\""},
      {"board ABC SeCrEt /a ::1 limit=3", "\"limit=3\""},
      {"board X pw /b ::1", "the tag X is named twice"},
      {"callers", "callers N"},
      {"callers -3", "callers N"},
      {"callers 5x", "callers N"},
      {"callers 9", "callers is given twice"},
      {"door", "door CODE"},
      {"door a b", "door CODE"},
      {"league relative.txt", "absolute"},
      {"league /x /y", "league PATH"},
      {"log server.log", "absolute"},
      {"SeCrEt board", "\"SeCrEt\" begins no known line"},
  };
  for (const auto& c : kCases) {
    // Line 1 is fine; line 2 holds the fault (a second callers line for
    // the duplicate case).
    const std::string text = std::string("board X pw /b ::1\ncallers 3\n") +
                             "\n" + c.line + "\n";
    Status status;
    EXPECT_FALSE(ParseBoardsFile(text, &status)) << c.line;
    const std::string error = status.ToString();
    EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << c.line << " -> " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.line << " -> " << error;
    // In the "begins no known line" row SeCrEt is the line's first word, which the message quotes
    // on purpose. In the other rows the word may stand only as a secret, so it must not show up in
    // the error.
    if (std::string(c.says).find("begins") == std::string::npos) {
      EXPECT_EQ(error.find("SeCrEt"), std::string::npos) << error;
    }
  }
}

TEST(BoardsFileTest, AFileWithoutBoardsIsRefused) {
  Status status;
  EXPECT_FALSE(ParseBoardsFile("# nothing yet\ncallers 4\n", &status));
  EXPECT_NE(status.ToString().find("no board line"), std::string::npos);
}

TEST(BoardsFileTest, WritableByOthersIsRefusedReadableByAllIsWarned) {
  // Write permission for group or others refuses the file, and a refused file gives no warning:
  // 0666 is readable by all yet only refused. Read permission for the group passes silently
  // (0640), while for others it warns (0644).
  static const struct {
    unsigned mode;
    bool refused, warned;
  } kCases[] = {
      {0600, false, false}, {0640, false, false}, {0400, false, false},
      {0644, false, true},  {0660, true, false},  {0602, true, false},
      {0666, true, false},
  };
  for (const auto& c : kCases) {
    std::string warning;
    const Status judged = JudgeBoardsFileMode(c.mode, "/etc/zantivo/boards", &warning);
    EXPECT_EQ(!judged.ok(), c.refused) << std::oct << c.mode;
    EXPECT_EQ(!warning.empty(), c.warned) << std::oct << c.mode;
  }
  std::string warning;
  // The mode is told in octal without a leading zero, as chmod takes it.
  const std::string refusal =
      JudgeBoardsFileMode(0664, "/etc/zantivo/boards", &warning).ToString();
  EXPECT_NE(refusal.find("(mode 664)"), std::string::npos) << refusal;
}

TEST(BoardsFileTest, LoadingChecksTheModeAndEachFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() /
                          ("zantivo-boards-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // Only abc is made; xyz stays absent for the missing folder case below.
  fs::create_directories(folder / "abc");
  const std::string path = (folder / "boards").string();
  Status status;
  std::vector<std::string> warnings;
  auto write = [&](const std::string& text, fs::perms mode) {
    // The old file may be read-only to its owner, and opening it again for writing would then fail
    // for an ordinary user. For the same reason the mode is set after the text is written.
    fs::remove(path);
    std::ofstream(path) << text;
    fs::permissions(path, mode);
    status = Status::Invalid("", "left from before");  // must not count as a failure
    warnings.clear();
  };
  const std::string good = "board ABC pw " + (folder / "abc").string() + " ::1\n";

  write(good, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_TRUE(LoadBoardsFile(path, &status, &warnings)) << status.ToString();
  EXPECT_TRUE(warnings.empty());

  // Mode 0404: accepted, with one warning.
  write(good, fs::perms::owner_read | fs::perms::others_read);
  EXPECT_TRUE(LoadBoardsFile(path, &status, &warnings)) << status.ToString();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("read by everybody"), std::string::npos);

  // Mode 0420: the group's write bit alone is enough to refuse.
  write(good, fs::perms::owner_read | fs::perms::group_write);
  EXPECT_FALSE(LoadBoardsFile(path, &status, &warnings));
  EXPECT_NE(status.ToString().find("written by others"), std::string::npos) << status.ToString();

  write(good + "board XYZ pw " + (folder / "xyz").string() + " ::1\n",
        fs::perms::owner_read);
  EXPECT_FALSE(LoadBoardsFile(path, &status, &warnings));
  EXPECT_EQ(status.ToString(), path + ": line 2: board XYZ: the folder " +
                       (folder / "xyz").string() + " is not there");

  // Here the parser refuses the text before any folder is looked up, and its line number follows
  // the path.
  write("board ABC pw relative ::1\n", fs::perms::owner_read);
  EXPECT_FALSE(LoadBoardsFile(path, &status, &warnings));
  EXPECT_EQ(status.ToString().rfind(path + ": line 1: ", 0), 0u) << status.ToString();

  status = Status();
  // A folder can be opened for reading, so it is the file type check that refuses it, not the
  // open.
  EXPECT_FALSE(LoadBoardsFile(folder.string(), &status, &warnings));
  EXPECT_NE(status.ToString().find("not a plain file"), std::string::npos) << status.ToString();

  EXPECT_FALSE(LoadBoardsFile((folder / "none").string(), &status, &warnings));
  EXPECT_EQ(status.ToString(),
            "cannot read " + (folder / "none").string() + ": No such file or directory");
  // The errno is kept beside the text, so callers can tell a missing file from other failures
  // without reading the message.
  EXPECT_EQ(status.error(), ENOENT);
  fs::remove_all(folder);
}

TEST(AddressRangeTest, PeersInAndOutOfRanges) {
  // The /17 rows split inside a byte: the range needs the third byte's top bit set, which 200 has
  // and 127 has not. A /0 compares no bits, so it takes any IPv4 peer. A peer of the other family,
  // or one that is no address, is outside the range and not an error.
  static const struct {
    const char* range;
    const char* peer;
    bool in;
  } kCases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.1.0.0/16", "10.1.255.7", true},
      {"10.1.0.0/16", "10.2.0.1", false},
      {"10.1.128.0/17", "10.1.200.1", true},
      {"10.1.128.0/17", "10.1.127.1", false},
      {"0.0.0.0/0", "192.0.2.1", true},
      {"::1", "::1", true},
      {"::1", "127.0.0.1", false},
      {"fd00::/8", "fd12:3456::1", true},
      {"fd00::/8", "fe80::1", false},
      // An IPv4 caller on a dual-stack socket, and a range so written.
      {"127.0.0.1", "::ffff:127.0.0.1", true},
      {"::ffff:10.0.0.0/104", "10.9.9.9", false},  // beyond IPv4's 32 bits
      {"127.0.0.0/8", "not an address", false},
  };
  for (const auto& c : kCases) {
    const std::optional<AddressRange> range = ParseAddressRange(c.range);
    // This row must fail to parse, so its peer and `in` are not used: once the range is taken as
    // IPv4, 104 is more than its 32 bits.
    if (std::string(c.range) == "::ffff:10.0.0.0/104") {
      EXPECT_FALSE(range) << "a mapped address has IPv4's length";
      continue;
    }
    ASSERT_TRUE(range) << c.range;
    EXPECT_EQ(AddressInRange(c.peer, *range), c.in) << c.range << " " << c.peer;
  }
}

}  // namespace
}  // namespace zantivo
