#ifndef ZANTIVO_LAUNCHER_DROP_FILE_H_
#define ZANTIVO_LAUNCHER_DROP_FILE_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace zantivo {

// A board whose drop file the launcher reads in its own way, recognised by
// the software name on DOOR32.SYS line 4. The README's table of board
// quirks is this table.
struct BoardQuirk {
  const char* board;
  const char* line4_prefix;   // line 4 begins with this, in any case
  bool minutes_in_seconds;    // line 9 holds the time left in seconds
  const char* what_it_writes; // for the README and --check
};
extern const BoardQuirk kBoardQuirks[];
extern const size_t kBoardQuirkCount;

// What the launcher needs from the drop file a board writes for a door.
struct DropInfo {
  enum class Format { kDoor32, kDoorSys, kDorInfo, kChainTxt };
  Format format = Format::kDoor32;
  std::string full_name;  // control characters made blanks
  int minutes = 0;        // the caller's time left, after ClampMinutes
  int node = 1;           // 1..9999
  // The visit is local. Never set from the drop file: boards write "local"
  // for remote callers too, so only the sysop's --local sets it.
  bool local = false;
  // The drop file names the board's own console (comm type 0, COM0).
  bool says_local = false;
  // DOOR32.SYS only: 0 local, 1 serial, 2 telnet, and the handle.
  int comm_type = -1;
  long comm_handle = -1;
  const BoardQuirk* board = nullptr;  // recognised from line 4, if at all
  std::string board_line;             // DOOR32.SYS line 4 as written
  long minutes_written = 0;           // the time-left figure as written
  std::string minutes_how;            // how it became `minutes`
  bool node_known = true;             // false: the file names no node
  std::string node_why;  // a node field that could not be read, and so 1
};

// DOOR32.SYS (11 lines), DOOR.SYS (the 52-line form or the older 31-line
// one; the first 19 lines are read), DORINFOx.DEF (13 lines; the first 12
// are read) and WWIV's CHAIN.TXT (lines 2, 3, 15, 16 and 19 are read). Lines
// end in LF or CR LF; trailing blanks are trimmed. Returns nothing and says
// why in `status` for a short or malformed file, naming the line.
std::optional<DropInfo> ParseDoor32(std::string_view text, Status* status);
std::optional<DropInfo> ParseDoorSys(std::string_view text, Status* status);
std::optional<DropInfo> ParseDorInfo(std::string_view text, int node,
                                     Status* status);

// Reads a drop file by its name (any case): DOOR32.SYS, DOOR.SYS,
// DORINFOx.DEF, where x is the node (1-9, or A-Z for 10 and up), or
// CHAIN.TXT.
// CHAIN.TXT names no node; WWIV's instance log on line 19 ("inst-002.log")
// does, and without it the node is 1.
std::optional<DropInfo> ParseChainTxt(std::string_view text, Status* status);

// ReadDropText, ReadDropFile, FindDropFile and ListFolder read the disk
// (drop_file_posix.cc); the rest works only on what it is given.

// The most of a drop file that is read: every board's fits many times.
inline constexpr size_t kLongestDropFile = 64 * 1024;
// The first kLongestDropFile bytes of the drop file `path`; nothing, with
// `status` as the sysop reads it ("cannot read PATH: REASON"), when it
// cannot be read.
std::optional<std::string> ReadDropText(const std::string& path,
                                        Status* status);
std::optional<DropInfo> ReadDropFile(const std::string& path, Status* status);
// The drop file `path` read as `text`: its name says which form it is.
std::optional<DropInfo> ParseDropFile(const std::string& path,
                                      std::string_view text, Status* status);

// The drop file in `folder`, whatever the case of its name, preferring
// DOOR32.SYS, then DOOR.SYS, then DORINFO*.DEF, then CHAIN.TXT; nothing,
// with the reason in `status`, when there is none or the folder cannot be
// listed.
std::optional<std::string> FindDropFile(const std::string& folder,
                                        Status* status);
// The names in `folder`; nothing, with the system's errno in `status`,
// when it cannot be listed. The status names no folder: its caller says
// which, from the root (CannotSearch).
std::optional<std::vector<std::string>> ListFolder(const std::string& folder,
                                                   Status* status);
// The choice of FindDropFile among `names`, the folder's entries.
std::optional<std::string> ChooseDropFile(const std::string& folder,
                                          std::vector<std::string> names,
                                          Status* status);
// Why a folder given for a drop file cannot be listed: `whole_folder` is
// the folder from the root, `listing` the listing's failure.
Status CannotSearch(const std::string& whole_folder, const Status& listing);

// Boards are known to write 0 (unknown), seconds instead of minutes, or
// 32699 ("unlimited"). Unknown or negative gives 60; a figure above a day
// is taken as seconds, and the result is at most a day.
int ClampMinutes(long minutes);

// The caller file's name in the node's folder, as the node's pkr.cfg names it.
inline constexpr char kNodeCallerFile[] = "caller.txt";

// The door's one-line caller file: connection "L" when `info.local`, else
// "R", in columns 11-14; the full name cut to 25 in 15-39; its first word
// cut to 15 in 42-56.
std::string CallerFileLine(const DropInfo& info);

// The node's pkr.cfg: the caller file beside it, mode I (echo for the
// sysop's console), the minutes, COM1, and a note of who wrote it.
std::string NodeConfig(const DropInfo& info);

// ZANTIVO_LINE for the visit: "socket:N" when DOOR32.SYS line 2 names a
// handle that is an open socket here, whatever comm type line 1 gives
// (boards write 0 with a live socket), else "stdio" (where the door finds a
// socket or a terminal by itself). `is_socket` tells whether a descriptor
// is an open socket. `stdio_is_terminal` (standard input and output both
// terminals) wins over the socket: boards that relay a caller through a
// pseudo-terminal leave the caller's socket open in the door, and a door
// reading that socket too would split the caller's keys with the board.
std::string ChooseLine(const DropInfo& info,
                       const std::function<bool(long)>& is_socket,
                       bool stdio_is_terminal);

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_DROP_FILE_H_
