/*
 * Turns the sysop's colon-separated setting into a list of bulletin files and rewrites them from
 * the ledger. The ledger is read and ranked once per run, so the files of one run show the same
 * standings. The destructor does the same writing at a visit's end, when the balance changed and
 * paths are set.
 */
#include "tools/bulletin_files.h"

#include "platform/terminal/printable.h"
#include "session/ledger_file.h"
#include "tools/bulletin.h"

namespace zantivo {

std::vector<std::string> BulletinPaths(const std::string& setting) {
  std::vector<std::string> paths;
  size_t start = 0;
  // Empty pieces are dropped: "a::b:" gives a and b. A piece that runs to the end sets start to
  // size + 1, which ends the loop.
  while (start <= setting.size()) {
    size_t end = setting.find(':', start);
    if (end == std::string::npos) end = setting.size();
    if (end > start) paths.push_back(setting.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

int WriteBulletins(FileSystem& files, const std::string& ledger_path,
                   const std::vector<std::string>& paths, SysopLog& log) {
  if (paths.empty()) return 0;
  LedgerImage image;
  FileStatus status = LedgerFile(files, ledger_path).Read(&image);
  if (!status.ok()) {
    log.Write("cannot read " + BlankControls(ledger_path) +
              " for the bulletins: " + status.ToString());
    return 0;
  }
  std::vector<LedgerDamage> left_out;
  const std::vector<Standing> standings =
      Standings(image, kDefaultPlaces, &left_out);
  if (!left_out.empty()) {
    // A fact, not a failure of the visit: the sysop's check names them.
    log.Note("the bulletins leave out " + std::to_string(left_out.size()) +
             " damaged record(s) of " + BlankControls(ledger_path));
  }
  int written = 0;
  for (const std::string& path : paths) {
    // A failed file is logged and the loop goes on, so one bad path does not cost the others their
    // update.
    status = files.Replace(
        path, Bulletin(FormForPath(path), kDefaultTitle, standings));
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
  if (!balance_changed_ || paths_.empty()) return;
  // An exception that left a destructor would end the program.
  try {
    WriteBulletins(files_, ledger_path_, paths_, log_);
  } catch (...) {
    // Only memory can run out here; the visit is over either way.
    log_.Write("cannot write the bulletins");
  }
}

}  // namespace zantivo
