#ifndef ZANTIVO_BULLETIN_LEAGUE_H_
#define ZANTIVO_BULLETIN_LEAGUE_H_

#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "platform/files/file_system.h"
#include "platform/status.h"

namespace zantivo {

// The players of a league: the boards a boards file names, each from its
// FOLDER/pkr.dat, every account tagged with its board's tag. Boards that
// share a folder share one ledger, read once: its accounts carry the
// boards' tags joined by '/'.
struct League {
  std::vector<Standing> players;  // the file's boards in order, each in
                                  // record order (Players)
  // One line for each ledger that could not be read, its players left
  // out: "board TAG: PATH: open: Permission denied". A board with no
  // ledger yet has no players and no line: its first visit makes one.
  std::vector<std::string> unread;
  // One line for each damaged record left out: "PATH: record N: WHAT"
  // ("PATH: WHAT" for a partial last record).
  std::vector<std::string> damaged;
};

// Reads the boards file at `boards_path` and every board's ledger, each
// under its shared lock in turn. Fails, as the sysop reads it
// ("/etc/zantivo/boards: line 3: ..."), when the boards file cannot be
// read or is not one.
Status ReadLeague(FileSystem& files, const std::string& boards_path,
                  League* league);

}  // namespace zantivo

#endif  // ZANTIVO_BULLETIN_LEAGUE_H_
