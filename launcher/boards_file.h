#ifndef ZANTIVO_LAUNCHER_BOARDS_FILE_H_
#define ZANTIVO_LAUNCHER_BOARDS_FILE_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace zantivo {

// The sysop's file of the boards a door server takes callers from. One
// entry a line, fields separated by blanks, blank lines ignored, and a
// field starting with # begins a comment to the line's end:
//
//   board TAG SECRET FOLDER ADDRESS[,ADDRESS...] [callers=N]
//   callers N        all boards together, at most N callers at once
//   door CODE        a code the terminal type's xtrn= may name
//   league PATH      keep a league bulletin of every board at PATH
//   log PATH         the server's own log: who was refused and why
//
// TAG is 1-8 letters or digits, each board's own. SECRET is the password
// the board's RLogin client sends. FOLDER (absolute) is the board's door
// home: its pkr.dat and nodeN folders; boards sharing one folder share one
// ledger. ADDRESS is an IPv4 or IPv6 address or a prefix of one
// ("127.0.0.1", "10.1.0.0/16", "::1") the board calls from.

// The file the server reads when none is named.
inline constexpr char kDefaultBoardsFile[] = "/etc/zantivo/boards";
// The door code taken when the file names none.
inline constexpr char kDefaultDoorCode[] = "zantivo";

struct BoardEntry {
  std::string tag, secret, folder;
  std::vector<std::string> addresses;  // as written, each checked
  int max_callers = 0;  // 0: no bound of its own
  int line = 0;         // where the file names it
};

struct BoardsFile {
  std::vector<BoardEntry> boards;
  int max_callers = 0;  // 0: not given
  // The codes xtrn= may name; kDefaultDoorCode when the file names none.
  std::vector<std::string> door_codes;
  std::string league_bulletin;  // empty: no league line
  std::string log_path;         // empty: no log line
};

// The entries of `text`, or nothing with the first error in `status`:
// "line 3: ..." naming the line and the field. No error ever repeats a
// secret, nor the line it is on. The folders are checked to be absolute
// here, and to exist by LoadBoardsFile.
std::optional<BoardsFile> ParseBoardsFile(std::string_view text,
                                          Status* status);

// The board of `tag`, or null.
const BoardEntry* FindBoard(const BoardsFile& file, std::string_view tag);

// The file at `path` as the server takes it: it must be a regular file
// writable by nobody but its owner (else anyone who can change it can
// add a board), and each board's folder must be a folder. A file that
// others may read (its secrets) is taken with a warning in `warnings`.
// Nothing, with the reason in `status`, when it cannot be taken.
std::optional<BoardsFile> LoadBoardsFile(const std::string& path,
                                         Status* status,
                                         std::vector<std::string>* warnings);

// What LoadBoardsFile says of a file's permission bits `mode`: a refusal
// when others than the owner may write it, a warning in `warning` when
// everybody may read it; ok, and no warning, when it is fine.
Status JudgeBoardsFileMode(unsigned mode, const std::string& path,
                           std::string* warning);

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_BOARDS_FILE_H_
