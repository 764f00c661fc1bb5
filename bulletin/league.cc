#include "bulletin/league.h"

#include <algorithm>
#include <cerrno>

#include "launcher/boards_file.h"
#include "ledger/ledger_file.h"
#include "text/printable.h"

namespace zantivo {
namespace {

// A boards file is a few lines a sysop writes; anything longer than this
// is not one.
constexpr size_t kMostBoardsFileBytes = 1 << 20;

// One ledger of the league and the tags of the boards that keep it there.
struct Ledger {
  std::string path, tags;
};

// Each ledger once, in the order the file first names its folder: boards
// that share a folder share their accounts, so each account is one place
// with the boards' tags joined by '/'.
std::vector<Ledger> Ledgers(const BoardsFile& boards) {
  std::vector<Ledger> ledgers;
  for (const BoardEntry& board : boards.boards) {
    std::string folder = board.folder;
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    const std::string path = folder + (folder == "/" ? "" : "/") + "pkr.dat";
    auto same = std::find_if(ledgers.begin(), ledgers.end(),
                             [&](const Ledger& l) { return l.path == path; });
    if (same == ledgers.end()) {
      ledgers.push_back({path, board.tag});
    } else {
      same->tags += "/" + board.tag;
    }
  }
  return ledgers;
}

}  // namespace

Status ReadLeague(FileSystem& files, const std::string& boards_path,
                  League* league) {
  *league = League();
  Status status;
  const std::optional<std::string> text =
      files.ReadTextStart(boards_path, kMostBoardsFileBytes, &status);
  if (!text) return status;
  Status parse;
  const std::optional<BoardsFile> boards = ParseBoardsFile(*text, &parse);
  if (!boards) return parse.Within(BlankControls(boards_path));
  for (const Ledger& ledger : Ledgers(*boards)) {
    const std::string& path = ledger.path;
    LedgerImage image;
    const Status status = LedgerFile(files, path).Read(&image);
    if (!status.ok()) {
      if (FailedAt(status, FileCall::kOpen) && status.error() == ENOENT)
        continue;
      league->unread.push_back("board " + ledger.tags + ": " +
                               BlankControls(path) + ": " + status.ToString());
      continue;
    }
    std::vector<LedgerDamage> left_out;
    std::vector<Standing> players = Players(image, ledger.tags, &left_out);
    for (const LedgerDamage& d : left_out) {
      league->damaged.push_back(
          BlankControls(path) + ": " +
          (d.record < 0 ? "" : "record " + std::to_string(d.record) + ": ") +
          d.what);
    }
    league->players.insert(league->players.end(),
                           std::make_move_iterator(players.begin()),
                           std::make_move_iterator(players.end()));
  }
  return {};
}

}  // namespace zantivo
