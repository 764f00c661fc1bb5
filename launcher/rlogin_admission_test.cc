/*
 * Checks admission, secret comparison and the bounds on places against small boards files parsed
 * from text. The admission cases run through Admit as a table, where a row's expected board
 * decides whether the rest of it describes an admission or a refusal. Refusal texts are compared
 * whole, so a change of wording in the launcher must be made here too. A second table does the
 * same for NoPlaceWhy, with counts set by hand instead of real callers.
 */
#include "launcher/rlogin_admission.h"

#include <gtest/gtest.h>

namespace zantivo {
namespace {

// Two boards that differ in secret and in addresses, so that mixing them up shows. XYZ takes an
// IPv4 range and an IPv6 address; "zantivo" is the first door and so the one expected when the
// terminal type names none.
BoardsFile TwoBoards() {
  Status status;
  std::optional<BoardsFile> file = ParseBoardsFile(
      "board ABC sekrit /a 127.0.0.1\n"
      "board XYZ other /b 10.0.0.0/8,::1\n"
      "door zantivo\n"
      "door poker2\n",
      &status);
  EXPECT_TRUE(file) << status.ToString();
  return *file;
}

TEST(RLoginAdmissionTest, TagSecretAddressNameAndDoorMustAllMatch) {
  static const struct {
    const char* label;
    RLoginOpening opening;
    const char* peer;
    const char* board;  // admitted to, or "" when refused
    // The account name when `board` is set, otherwise the exact refusal text. Left empty in a
    // refusal row, it skips the comparison of the text, as in the row with two tagged fields,
    // where only the refusal and the absence of untagged fields from the log count.
    const char* name_or_why;
    const char* door;
  } kCases[] = {
      {"name first", {"[ABC]Ann Bee", "sekrit", "xtrn=zantivo/115200"},
       "127.0.0.1", "ABC", "Ann Bee", "zantivo"},
      {"secret first", {"sekrit", "[ABC]Ann Bee", "ansi-bbs/9600"},
       "127.0.0.1", "ABC", "Ann Bee", "zantivo"},
      {"the other door", {"other", "[XYZ]Ann Bee", "xtrn=poker2/38400"},
       "10.9.8.7", "XYZ", "Ann Bee", "poker2"},
      {"IPv4 on a dual-stack socket", {"[ABC]Cy", "sekrit", "xterm/38400"},
       "::ffff:127.0.0.1", "ABC", "Cy", "zantivo"},
      {"IPv6", {"[XYZ]Cy", "other", "xterm"}, "::1", "XYZ", "Cy", "zantivo"},
      {"a secret that looks tagged", {"[XYZ]Dee", "[XYZ]x", ""}, "::1", "", "", ""},
      {"latin-1 letters", {"[ABC]Ren\xe9", "sekrit", ""}, "127.0.0.1", "ABC",
       "Ren\xe9", "zantivo"},
      {"25 bytes", {"[ABC]Abcdefghijklmnopqrstuvwxy", "sekrit", ""},
       "127.0.0.1", "ABC", "Abcdefghijklmnopqrstuvwxy", "zantivo"},
      {"wrong secret", {"[ABC]Ann", "sekrix", ""}, "127.0.0.1", "",
       "board ABC: wrong secret", ""},
      {"a secret's start", {"[ABC]Ann", "sekri", ""}, "127.0.0.1", "",
       "board ABC: wrong secret", ""},
      {"another board's secret", {"[ABC]Ann", "other", ""}, "127.0.0.1", "",
       "board ABC: wrong secret", ""},
      {"unknown tag", {"[QQQ]Ann", "sekrit", ""}, "127.0.0.1", "",
       "no board has the tag \"QQQ\"", ""},
      {"tags are exact", {"[abc]Ann", "sekrit", ""}, "127.0.0.1", "",
       "no board has the tag \"abc\"", ""},
      {"foreign address", {"[ABC]Ann", "sekrit", ""}, "127.0.0.3", "",
       "board ABC: the address 127.0.0.3 is not one the board calls from", ""},
      {"no tagged name", {"Ann", "sekrit", ""}, "127.0.0.1", "",
       "neither user field is [TAG]name", ""},
      {"escape in the name", {"[ABC]Ann\x1b[2J", "sekrit", ""}, "127.0.0.1",
       "", "board ABC: the name holds the control byte 0x1b", ""},
      {"C1 control in the name", {"[ABC]Ann\x85", "sekrit", ""}, "127.0.0.1",
       "", "board ABC: the name holds the control byte 0x85", ""},
      {"DEL in the name", {"[ABC]Ann\x7f", "sekrit", ""}, "127.0.0.1", "",
       "board ABC: the name holds the control byte 0x7f", ""},
      {"26 bytes", {"[ABC]Abcdefghijklmnopqrstuvwxyz", "sekrit", ""},
       "127.0.0.1", "", "board ABC: the name is 26 bytes, over 25", ""},
      {"no name", {"[ABC]", "sekrit", ""}, "127.0.0.1", "",
       "board ABC: the name after the tag is empty", ""},
      {"a door not offered", {"[ABC]Ann", "sekrit", "xtrn=doom/115200"},
       "127.0.0.1", "",
       "board ABC: the terminal type asks for the door \"doom\", which this "
       "server does not offer", ""},
  };
  // Has to outlive each Admission below, since `board` points into it.
  const BoardsFile file = TwoBoards();
  for (const auto& c : kCases) {
    const Admission a = Admit(file, c.opening, c.peer);
    const std::string board = c.board;
    // Printing `why` here shows the reason when a row that should be admitted is refused.
    EXPECT_EQ(a.admitted, !board.empty()) << c.label << ": " << a.why;
    // `board` is null in a refusal, so it may be followed only inside this branch.
    if (a.admitted) {
      EXPECT_EQ(a.board->tag, board) << c.label;
      EXPECT_EQ(a.name, c.name_or_why) << c.label;
      EXPECT_EQ(a.door_code, c.door) << c.label;
    } else if (*c.name_or_why) {
      EXPECT_EQ(a.why, c.name_or_why) << c.label;
    }
    if (!a.admitted) {
      // What the caller sent as a secret never reaches the log.
      for (const std::string& field : {c.opening.client_user, c.opening.server_user}) {
        // A field starting with "[" is left out because its tag or name may rightly appear in
        // `why`, as "QQQ" does for the unknown tag. In the row without any tagged name both fields
        // are searched for.
        if (!field.starts_with("[")) {
          EXPECT_EQ(a.why.find(field), std::string::npos) << c.label;
        }
      }
    }
  }
}

TEST(RLoginAdmissionTest, SecretsMatchOnlyWhenWhole) {
  EXPECT_TRUE(SecretsMatch("sekrit", "sekrit"));
  EXPECT_TRUE(SecretsMatch("", ""));
  // Both orders of a shorter and a longer text are tried, since either argument may be the one
  // that gets padded.
  EXPECT_FALSE(SecretsMatch("sekrit", "sekri"));
  EXPECT_FALSE(SecretsMatch("sekri", "sekrit"));
  EXPECT_FALSE(SecretsMatch("sekrit", "Sekrit"));
  // The explicit length keeps the zero byte in the view; built from the literal alone it would end
  // at "a". The padded bytes are equal here, so the length difference alone must make the result
  // false.
  EXPECT_FALSE(SecretsMatch(std::string_view("a\0", 2), "a"));
}

TEST(RLoginAdmissionTest, NoBoardTakesEveryPlace) {
  Status status;
  const BoardsFile file = *ParseBoardsFile(
      "board A a /a ::1 callers=2\nboard B b /b ::1\nboard C c /c ::1\n"
      "callers 7\n",
      &status);
  const BoardEntry& a = file.boards[0];
  const BoardEntry& b = file.boards[1];
  EXPECT_EQ(TotalBound(file), 7);
  // A keeps its own callers=2, which is not derived from the total, yet A still counts among the
  // three boards that B's share is divided by.
  EXPECT_EQ(BoardBound(file, a), 2);
  EXPECT_EQ(BoardBound(file, b), 2);  // an even share: 7 / 3
  // The rows sit at the edges: A with 1 of 2 and 6 of 7 taken still has a place, while one more on
  // either count is refused. B with 1 of 2 is refused at 7 in all, which shows that the total
  // binds even when the board has room.
  static const struct {
    const BoardEntry* board;
    int on_board, in_all;
    const char* why;
  } kCases[] = {
      {&a, 0, 0, ""},
      {&a, 1, 6, ""},
      {&a, 2, 2, "board A has all its 2 places taken"},
      {&b, 1, 7, "all 7 places of the server are taken"},
      {&b, 2, 4, "board B has all its 2 places taken"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(NoPlaceWhy(file, *c.board, c.on_board, c.in_all), c.why)
        << c.board->tag << " " << c.on_board << " " << c.in_all;
  }
  // Without a "callers" line the total is the default, and a single board's even share is all of
  // it: 64 / 1.
  const BoardsFile plain = *ParseBoardsFile("board A a /a ::1\n", &status);
  EXPECT_EQ(TotalBound(plain), kDefaultMaxCallers);
  EXPECT_EQ(BoardBound(plain, plain.boards[0]), kDefaultMaxCallers);
}

}  // namespace
}  // namespace zantivo
