/*
 * Turns one ledger, or a league's boards, into ranked standings and replaces a bulletin at each
 * path. WriteBulletins gets its players through one of two readers, ranks them once, then renders
 * and writes path by path, so a path that fails does not stop the ones after it. Both readers log
 * before returning false, which is why their caller just returns 0. The destructor takes the same
 * route when the visit's scope closes.
 */
#include "bulletin/bulletin_files.h"

#include "bulletin/bulletin.h"
#include "bulletin/league.h"
#include "ledger/ledger_file.h"
#include "text/printable.h"

namespace zantivo {

std::vector<std::string> BulletinPaths(const std::string& setting) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start <= setting.size()) {
    size_t end = setting.find(':', start);
    // The last piece has no ':' after it and ends at the setting's end; start then becomes size()
    // + 1 and the loop stops. "/a:" gives "/a", then an empty piece at 3 that is skipped.
    if (end == std::string::npos) end = setting.size();
    if (end > start) paths.push_back(setting.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

namespace {

// The visit's own ledger's players, or false after its line in `log`.
bool ReadPlayers(FileSystem& files, const std::string& ledger_path,
                 std::vector<Standing>* players, SysopLog& log) {
  LedgerImage image;
  const Status status = LedgerFile(files, ledger_path).Read(&image);
  if (!status.ok()) {
    log.Write("cannot read " + BlankControls(ledger_path) +
              " for the bulletins: " + status.ToString());
    return false;
  }
  std::vector<LedgerDamage> left_out;
  *players = Players(image, "", &left_out);
  if (!left_out.empty()) {
    // A fact, not a failure of the visit: the sysop's check names them.
    log.Note("the bulletins leave out " + std::to_string(left_out.size()) +
             " damaged record(s) of " + BlankControls(ledger_path));
  }
  return true;
}

// The league's players, or false after its line in `log`.
bool ReadLeaguePlayers(FileSystem& files, const std::string& league_path,
                       std::vector<Standing>* players, SysopLog& log) {
  League league;
  const Status status = ReadLeague(files, league_path, &league);
  if (!status.ok()) {
    log.Write("cannot read the league for the bulletins: " + status.ToString());
    return false;
  }
  for (const std::string& line : league.unread) {
    log.Write("the league bulletins leave out " + line);
  }
  if (!league.damaged.empty()) {
    log.Note("the league bulletins leave out " +
             std::to_string(league.damaged.size()) + " damaged record(s)");
  }
  *players = std::move(league.players);
  return true;
}

}  // namespace

int WriteBulletins(FileSystem& files, const std::string& ledger_path,
                   const std::string& league_path,
                   const std::vector<std::string>& paths, SysopLog& log) {
  if (paths.empty()) return 0;
  const bool league = !league_path.empty();
  std::vector<Standing> players;
  if (league ? !ReadLeaguePlayers(files, league_path, &players, log)
             : !ReadPlayers(files, ledger_path, &players, log)) {
    return 0;
  }
  const std::vector<Standing> standings =
      BestFirst(std::move(players), kDefaultPlaces);
  const char* title = league ? kDefaultLeagueTitle : kDefaultTitle;
  int written = 0;
  for (const std::string& path : paths) {
    // Rendered inside the loop because the form, and so the bytes, depends on each path's suffix.
    const Status status = files.Replace(
        path, Bulletin(FormForPath(path), title, standings, league));
    // Any status but ok leaves the count alone, even one reported after the new contents are
    // already in place.
    if (status.ok()) {
      ++written;
    } else {
      log.Write("cannot write the bulletin " + BlankControls(path) + ": " +
                status.ToString());
    }
  }
  return written;
}

BulletinsAtVisitEnd::~BulletinsAtVisitEnd() {
  // The flag is a reference, so this reads its value at destruction, not the one it had at
  // construction.
  if (!balance_changed_ || paths_.empty()) return;
  // A destructor is noexcept by default, so an exception leaving it would end the program, also
  // while another one unwinds.
  try {
    WriteBulletins(files_, ledger_path_, league_path_, paths_, log_);
  } catch (...) {
    // Only memory can run out here; the visit is over either way.
    log_.Write("cannot write the bulletins");
  }
}

}  // namespace zantivo
