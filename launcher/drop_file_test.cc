/*
 * Follows a board's drop file to what the door reads: text is parsed into a DropInfo, written out
 * by CallerFileLine and NodeConfig, and read back with ParseCallerInfo and ParseDoorConfig. The
 * parsing tests work on strings in memory, while the tests of finding and opening files use
 * temporary folders. The choice of line is tested with made-up answers about which descriptors are
 * sockets, so no connection is needed. Error texts are compared word for word, and the sysop's
 * guide is held to the quirk table in the code.
 */
#include "launcher/drop_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "door/door_config.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

const char kDoor32[] =
    "2\r\n7\r\n38400\r\nMy BBS 1.0\r\n42\r\nJane Q Doe\r\nJQD\r\n100\r\n45\r\n"
    "1\r\n3\r\n";

// Fills in just the lines the tests vary: 1 the port, 4 the node (5), 10 the name, 18 the seconds
// and 19 the minutes. The rest hold "x", so a parser that came to need a number elsewhere would
// fail here. With `lines` at 10 the text stops before the time is given.
std::string DoorSys(const std::string& port, const std::string& name,
                    const std::string& seconds, const std::string& minutes,
                    int lines = 52, const char* end = "\r\n") {
  std::string text;
  for (int n = 1; n <= lines; ++n) {
    std::string value = "x";
    if (n == 1) value = port;
    if (n == 4) value = "5";
    if (n == 10) value = name;
    if (n == 18) value = seconds;
    if (n == 19) value = minutes;
    text += value + end;
  }
  return text;
}

const char kDorInfo[] =
    "My BBS\nSy\nSop\nCOM1\n38400 BAUD,N,8,1\n0\nJOHN   \nSMITH  \nTown\n1\n"
    "30\n20\n-1\n";

// Lines 1 to 21 as WWIV 5.9 writes them (one line ends in CR LF).
const char kChainTxt[] =
    "1\nSAM SYSOP\nSam Sysop\n\n46\nF\n    100.00\n12/24/26\n80\n25\n255\n1\n"
    "1\n1\n1\n   15297.00\n/wwiv/gfiles\n/wwiv/data\ninst-001.log\n38400\r\n1\n";

// Times are expected in whole minutes, rounded down but not below 1 and not above a day. WWIV's
// 480 seconds give 8 and its 30 give 1; CHAIN.TXT's 15297 give 254, and its 172800 would be 2880
// but are held to 1440. A DOOR32.SYS figure of 1440 stands, while 32699 is taken as seconds and
// gives 544.
TEST(DropFileTest, EachFormatAndQuirkGivesItsCallerFileAndConfig) {
  static const struct {
    const char* label;
    // Selects the parser in the loop below, so recognising a format from its file name plays no
    // part in this test.
    DropInfo::Format format;
    std::string text;
    int node;  // for DORINFO, from the file name
    const char* name;
    const char* first;
    char connection;
    int minutes;
    int node_out;
  } kCases[] = {
      {"door32 telnet", DropInfo::Format::kDoor32, kDoor32, 0, "Jane Q Doe",
       "Jane", 'R', 45, 3},
      // "Local" in a drop file is never a local visit: boards write it for
      // remote callers on standard I/O.
      {"door32 local, LF only", DropInfo::Format::kDoor32,
       "0\n-1\n0\nB\n1\nSysop Person\nS\n255\n0\n1\n1\n", 0, "Sysop Person",
       "Sysop", 'R', 60, 1},
      {"synchronet standard i/o", DropInfo::Format::kDoor32,
       "0\r\n-1\r\n115200\r\nSynchronet BBS 3.22a\r\n1\r\nSam Sysop\r\n"
       "SAM\r\n90\r\n1440\r\n1\r\n1\r\n",
       0, "Sam Sysop", "Sam", 'R', 1440, 1},
      {"enigma", DropInfo::Format::kDoor32,
       "2\r\n-1\r\n115200\r\nMy Enigma Board\r\n1\r\nEve Player\r\neve\r\n"
       "255\r\n546\r\n1\r\n1\r\n",
       0, "Eve Player", "Eve", 'R', 546, 1},
      {"wwiv writes seconds", DropInfo::Format::kDoor32,
       "0\n6\n38400\nWWIV 5.9.0\n2\nCarl Gambler\nCARL GAMBLER\n10\n480\n1\n1\n",
       0, "Carl Gambler", "Carl", 'R', 8, 1},
      {"wwiv, under a minute left", DropInfo::Format::kDoor32,
       "0\n6\n38400\nwwiv 5.9.0\n2\nCarl\nC\n10\n30\n1\n1\n", 0, "Carl",
       "Carl", 'R', 1, 1},
      {"another board's 480 is minutes", DropInfo::Format::kDoor32,
       "0\n6\n38400\nNot WWIV\n2\nCarl\nC\n10\n480\n1\n1\n", 0, "Carl",
       "Carl", 'R', 480, 1},
      {"door32 32699 minutes", DropInfo::Format::kDoor32,
       "2\n5\n0\nB\n1\nAl\nA\n1\n32699\n1\n2\n", 0, "Al", "Al", 'R', 544, 2},
      {"door.sys remote", DropInfo::Format::kDoorSys,
       DoorSys("COM1:", "Rick Greer", "7560", "126"), 0, "Rick Greer", "Rick",
       'R', 126, 5},
      {"door.sys local", DropInfo::Format::kDoorSys,
       DoorSys("COM0:", "Sys Op", "600", "10", 52, "\n"), 0, "Sys Op", "Sys",
       'R', 10, 5},
      {"door.sys seconds in the minutes line", DropInfo::Format::kDoorSys,
       DoorSys("COM2:", "Pat", "3600", "3600"), 0, "Pat", "Pat", 'R', 60, 5},
      {"door.sys minutes 0, seconds known", DropInfo::Format::kDoorSys,
       DoorSys("COM2:", "Pat", "1200", "0"), 0, "Pat", "Pat", 'R', 20, 5},
      {"door.sys minutes unreadable, seconds known", DropInfo::Format::kDoorSys,
       DoorSys("COM2:", "Pat", "1200", "soon"), 0, "Pat", "Pat", 'R', 20, 5},
      {"door.sys 31-line form", DropInfo::Format::kDoorSys,
       DoorSys("COM1:", "Old Board", "600", "10", 31), 0, "Old Board", "Old",
       'R', 10, 5},
      {"dorinfo", DropInfo::Format::kDorInfo, kDorInfo, 4, "JOHN SMITH",
       "JOHN", 'R', 20, 4},
      // WWIV 5.9's own file for a sysop with 253 minutes left, instance 1.
      {"chain.txt", DropInfo::Format::kChainTxt, kChainTxt, 0, "Sam Sysop",
       "Sam", 'R', 254, 1},
      {"chain.txt of instance 12, alias only", DropInfo::Format::kChainTxt,
       "1\nBOB\n\n\n1\nM\n1\n1\n80\n25\n10\n0\n0\n1\n1\n30\ng\nd\n"
       "inst-012.log\n",
       0, "BOB", "BOB", 'R', 1, 12},
      {"chain.txt, two days in seconds, is a day", DropInfo::Format::kChainTxt,
       "1\nA\nAl\n\n1\nM\n1\n1\n80\n25\n10\n0\n0\n1\n1\n172800\ng\nd\nx\n",
       0, "Al", "Al", 'R', 1440, 1},
      {"long name cut to 25, first word to 15", DropInfo::Format::kDoor32,
       "2\n5\n0\nB\n1\nBartholomewcornelius Featherstonehaugh\nB\n1\n30\n1\n1\n",
       0, "Bartholomewcornelius Feat", "Bartholomewcorn", 'R', 30, 1},
  };
  for (const auto& c : kCases) {
    Status status;
    std::optional<DropInfo> info =
        c.format == DropInfo::Format::kDoor32   ? ParseDoor32(c.text, &status)
        : c.format == DropInfo::Format::kDoorSys ? ParseDoorSys(c.text, &status)
        : c.format == DropInfo::Format::kChainTxt ? ParseChainTxt(c.text, &status)
                                                 : ParseDorInfo(c.text, c.node, &status);
    // Stops the whole test, not just this case, since the checks below dereference `info`.
    ASSERT_TRUE(info) << c.label << ": " << status.ToString();
    EXPECT_EQ(info->minutes, c.minutes) << c.label;
    EXPECT_EQ(info->node, c.node_out) << c.label;

    // What the door reads back from the files the launcher writes.
    EXPECT_FALSE(info->local) << c.label;
    CallerInfo caller = ParseCallerInfo(CallerFileLine(*info));
    EXPECT_EQ(caller.CallerName, c.name) << c.label;
    EXPECT_EQ(caller.FirstName, c.first) << c.label;
    // The connection is a four-character field, the letter and three spaces, so the padding is
    // part of what is compared.
    EXPECT_EQ(caller.Connection, std::string(1, c.connection) + "   ") << c.label;
    // None of the cases expects 600 minutes, so a matching MinutesAllowed below cannot be this
    // argument passed through.
    DoorConfig config = ParseDoorConfig(NodeConfig(*info), 600);
    // A bare name is enough because the door runs in the node's folder, where the launcher puts
    // the caller file.
    EXPECT_EQ(config.CallerFilePath, "caller.txt") << c.label;
    EXPECT_EQ(config.IoMode, "I") << c.label;
    EXPECT_EQ(config.MinutesAllowed, c.minutes) << c.label;
    EXPECT_FALSE(config.NumberError) << c.label;
  }
}

// Each text is either too short or wrong in the one place its message names. The message must
// quote the line number, what belongs there and what was found, since that is what the sysop has
// to go by.
TEST(DropFileTest, ShortOrMalformedFilesAreRefusedNamingTheLine) {
  static const struct {
    // A function for each case, because the parsers differ in their arguments: DORINFO's also
    // takes a node.
    std::function<std::optional<DropInfo>(Status*)> parse;
    const char* error;
  } kCases[] = {
      {[](Status* e) { return ParseDoor32("2\n5\n0\n", e); },
       "DOOR32.SYS has 3 lines, not 11"},
      {[](Status* e) {
         return ParseDoor32("telnet\n5\n0\nB\n1\nAl\nA\n1\n30\n1\n1\n", e);
       },
       "DOOR32.SYS is malformed: line 1 should be the comm type, not \"telnet\""},
      {[](Status* e) {
         // The escape byte is shown as a space in the message, so a damaged file cannot send a
         // control sequence to the terminal that prints the error.
         return ParseDoor32("2\n\x1b[5\n0\nB\n1\nAl\nA\n1\n30\n1\n1\n", e);
       },
       "DOOR32.SYS is malformed: line 2 should be the comm handle, not \" [5\""},
      {[](Status* e) {
         return ParseDoor32("2\n5\n0\nB\n1\n\nA\n1\n30\n1\n1\n", e);
       },
       "DOOR32.SYS is malformed: line 6 should be the caller's name, not \"\""},
      {[](Status* e) {
         // The whole line has to be a number: reading just the leading digits would accept "30m"
         // as 30.
         return ParseDoor32("2\n5\n0\nB\n1\nAl\nA\n1\n30m\n1\n1\n", e);
       },
       "DOOR32.SYS is malformed: line 9 should be the minutes left, not \"30m\""},
      {[](Status* e) { return ParseDoorSys(DoorSys("COM1:", "X", "60", "1", 10), e); },
       "DOOR.SYS has 10 lines, not 31 or 52"},
      {[](Status* e) { return ParseDoorSys(DoorSys("LPT1", "X", "60", "1"), e); },
       "DOOR.SYS is malformed: line 1 should be the port (COMn:), not \"LPT1\""},
      {[](Status* e) { return ParseDoorSys(DoorSys("COM1:", "", "60", "1"), e); },
       "DOOR.SYS is malformed: line 10 should be the caller's name, not \"\""},
      {[](Status* e) { return ParseDoorSys(DoorSys("COM1:", "X", "", "soon"), e); },
       "DOOR.SYS is malformed: line 19 should be the minutes left (or line 18 "
       "the seconds), not \"soon\""},
      {[](Status* e) { return ParseDorInfo("a\nb\n", 1, e); },
       "DORINFO has 2 lines, not 13"},
      {[](Status* e) {
         std::string text = kDorInfo;
         return ParseDorInfo(text.replace(text.find("\n30\n20"), 6, "\n30\nlots"), 1, e);
       },
       "DORINFO is malformed: line 12 should be the minutes left, not \"lots\""},
      {[](Status* e) { return ParseChainTxt("1\nA\nA\n", e); },
       "CHAIN.TXT has 3 lines, not 19 or more"},
      {[](Status* e) {
         std::string text = kChainTxt;
         // Replaces the padded "   15297" and leaves the ".00" after it, which is why the message
         // quotes "x.00".
         return ParseChainTxt(text.replace(text.find("   15297"), 8, "x"), e);
       },
       "CHAIN.TXT is malformed: line 16 should be the seconds left, not \"x.00\""},
  };
  for (const auto& c : kCases) {
    Status status;
    EXPECT_FALSE(c.parse(&status)) << c.error;
    EXPECT_EQ(status.ToString(), c.error);
  }
  Status status;
  // Found by fuzzing: a port field with more digits than a long holds.
  std::optional<DropInfo> odd = ParseDorInfo(
      "B\nS\nS\nCOM00 " + std::string(90, '2') + "\n0\n0\nJ\nS\nT\n1\n30\n20\n", 1,
      &status);
  // A port too long to convert is no reason to refuse the file, but it must not be taken for a
  // local one either.
  ASSERT_TRUE(odd);
  EXPECT_FALSE(odd->says_local);
}

// The reason a file or folder cannot be read is kept, with where it is.
TEST(DropFileTest, AFileOrFolderThatCannotBeReadSaysWhy) {
  TempDir dir;
  Status status;
  EXPECT_FALSE(ReadDropFile(dir.File("DOOR.SYS"), &status));
  EXPECT_EQ(status.ToString(), "cannot read " + dir.File("DOOR.SYS") +
                                   ": No such file or directory");
  // A missing folder is reported as one that cannot be searched, unlike a readable folder that
  // holds no drop file.
  EXPECT_FALSE(FindDropFile(dir.File("none"), &status));
  EXPECT_EQ(status.ToString(), "cannot look for a drop file in the folder " +
                                   dir.File("none") + ": No such file or directory");
  // The system's error number has to survive the added wording, so that code can test for it
  // without matching text.
  EXPECT_EQ(status.error(), ENOENT);
}

// A node figure that is no node is node 1, and the sysop is told which
// line gave what.
TEST(DropFileTest, ANodeThatCannotBeReadIsNodeOneWithAReason) {
  // One value that is no number, two below the range, one above it, and one that would lead out of
  // the home if it were pasted into the folder name "node" plus the figure.
  for (const char* node : {"x", "0", "-1", "99999", "../x"}) {
    Status status;
    std::optional<DropInfo> info = ParseDoor32(
        "2\n5\n0\nB\n1\nAl\nA\n1\n30\n1\n" + std::string(node) + "\n", &status);
    // A bad node does not refuse the file: the caller still gets a visit, and node_why carries the
    // reason.
    ASSERT_TRUE(info) << status.ToString();
    EXPECT_EQ(info->node, 1) << node;
    EXPECT_EQ(info->node_why, "DOOR32.SYS line 11 gives node \"" + std::string(node) +
                                  "\", not a number from 1 to 9999, so node 1");
    std::string door_sys = DoorSys("COM1:", "X", "60", "1");
    door_sys.replace(door_sys.find("\r\n5\r\n"), 5, "\r\n" + std::string(node) + "\r\n");
    info = ParseDoorSys(door_sys, &status);
    ASSERT_TRUE(info) << status.ToString();
    EXPECT_EQ(info->node, 1) << node;
    EXPECT_TRUE(info->node_why.starts_with("DOOR.SYS line 4 gives node")) << node;
  }
  Status status;
  // A good node must leave the reason empty, because the launch plan adds a warning whenever it is
  // not.
  EXPECT_EQ(ParseDoor32(kDoor32, &status)->node_why, "");
}

TEST(DropFileTest, OnlyTheSysopMakesAVisitLocal) {
  Status status;
  std::optional<DropInfo> info =
      ParseDoor32("0\n-1\n0\nB\n1\nSysop Person\nS\n255\n0\n1\n1\n", &status);
  ASSERT_TRUE(info);
  // What the file says is kept apart from `local`, so the plan can mention it while the caller
  // file still gives a remote connection.
  EXPECT_TRUE(info->says_local);
  EXPECT_EQ(ParseCallerInfo(CallerFileLine(*info)).Connection, "R   ");
  info->local = true;  // --local
  EXPECT_TRUE(LocalMode(ParseCallerInfo(CallerFileLine(*info))));
}

TEST(DropFileTest, ControlCharactersNeverBreakTheCallerFile) {
  Status status;
  std::optional<DropInfo> info =
      ParseDoor32("2\n5\n0\nB\n1\nEvil\rName\x1b[2J\nA\n1\n30\n1\n1\n", &status);
  ASSERT_TRUE(info);
  const std::string line = CallerFileLine(*info);
  // The first such character sits two from the end, so it can only be the closing CR LF. A CR left
  // in the name would have ended the line early and shifted what the door reads after it.
  EXPECT_EQ(line.find_first_of("\r\n\x1b"), line.size() - 2);
  EXPECT_EQ(ParseCallerInfo(line).CallerName, "Evil Name [2J");

  // The C1 controls too: 155 is a one-byte ESC [, 144 and 157 open
  // terminal strings. Latin-1 letters from 160 on are kept.
  info = ParseDoor32("2\n5\n0\nB\n1\nA\x9b" "2J\x90q\x9d" "0;x\x9c \xe9\x7f\n"
                     "A\n1\n30\n1\n1\n",
                     &status);
  ASSERT_TRUE(info);
  // Each control byte turns into one space, so 0x9c and the real space after it make two, and 0x7f
  // leaves one at the end. The check is on the parsed name, which shows that the blanking is done
  // before CallerFileLine sees it.
  EXPECT_EQ(info->full_name, "A 2J q 0;x  \xe9 ");
}

TEST(DropFileTest, FindsTheFileWhateverTheCaseAndReadsTheNodeFromDorinfo) {
  TempDir dir;
  // The lower-case name tests the search on file systems that tell case apart, and its 3 is the
  // only source of the node checked below.
  WriteFile(dir.File("dorinfo3.def"), kDorInfo);
  Status status;
  std::optional<std::string> found = FindDropFile(dir.path(), &status);
  ASSERT_TRUE(found) << status.ToString();
  std::optional<DropInfo> info = ReadDropFile(*found, &status);
  ASSERT_TRUE(info) << status.ToString();
  EXPECT_EQ(info->node, 3);

  WriteFile(dir.File("Door32.Sys"), kDoor32);  // preferred over DORINFO
  // The name comes back as the folder spells it, not as the format is usually written, since
  // otherwise the file could not be opened where case matters.
  EXPECT_EQ(std::filesystem::path(*FindDropFile(dir.path(), &status)).filename(),
            "Door32.Sys");
  TempDir empty;
  EXPECT_FALSE(FindDropFile(empty.path(), &status));
  EXPECT_EQ(status.ToString(), "no drop file in " + empty.path() +
                                  ": none of DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or "
                                  "CHAIN.TXT, in any case");
}

TEST(DropFileTest, LineFollowsTheHandleOnlyWhenItIsARealSocket) {
  Status status;
  DropInfo telnet = *ParseDoor32(kDoor32, &status);  // comm type 2, handle 7
  // The function stands in for asking the system whether a descriptor is a socket; the last
  // argument says whether standard input and output are a terminal.
  EXPECT_EQ(ChooseLine(telnet, [](long fd) { return fd == 7; }, false), "socket:7");
  EXPECT_EQ(ChooseLine(telnet, [](long) { return false; }, false), "stdio");
  // A terminal on standard I/O beside the live socket: the board relays.
  EXPECT_EQ(ChooseLine(telnet, [](long fd) { return fd == 7; }, true), "stdio");
  // Boards write wrong comm types: WWIV writes 0 with its live socket.
  for (int type : {0, 1, 3}) {
    DropInfo wrong_type = telnet;
    wrong_type.comm_type = type;
    EXPECT_EQ(ChooseLine(wrong_type, [](long fd) { return fd == 7; }, false),
              "socket:7");
  }
  DropInfo no_handle = telnet;
  no_handle.comm_handle = -1;
  // Every descriptor is claimed to be a socket here, so the negative handle alone must lead to
  // standard I/O.
  EXPECT_EQ(ChooseLine(no_handle, [](long) { return true; }, false), "stdio");
}

// The sysop's guide's table of board quirks is the launcher's, row for row.
TEST(DropFileTest, TheGuideShowsTheQuirkTable) {
  const std::string guide =
      ReadFile(std::string(ZANTIVO_GOLDEN_DIR) + "/../../docs/sysop-guide.md");
  // Stops here when the guide cannot be read, rather than reporting each row as missing.
  ASSERT_FALSE(guide.empty());
  size_t rows = 0;
  // Starts at the line break before the table's heading and steps from line to line for as long as
  // the next one begins with "|". If the heading is not found, the loop does not run and the count
  // of 0 fails below.
  for (size_t at = guide.find("\n| board | recognised by |");
       at != std::string::npos && at + 1 < guide.size() && guide[at + 1] == '|';
       at = guide.find('\n', at + 1)) {
    ++rows;
  }
  // Catches a row in the guide that the code has no quirk for; the loop below catches the reverse.
  // Two quirks, for example, would need four lines.
  EXPECT_EQ(rows, kBoardQuirkCount + 2);  // the heading and its rule
  for (size_t i = 0; i < kBoardQuirkCount; ++i) {
    const BoardQuirk& q = kBoardQuirks[i];
    // Built with a line break at both ends, so the guide's line must match from start to finish,
    // including the note on division that only boards writing seconds get.
    const std::string row = std::string("\n| ") + q.board +
                            " | DOOR32.SYS line 4 begins with `" +
                            q.line4_prefix + "` | " + q.what_it_writes +
                            (q.minutes_in_seconds ? "; divided by 60" : "") +
                            " |\n";
    EXPECT_NE(guide.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace zantivo
