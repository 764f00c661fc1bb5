#ifndef ZANTIVO_BULLETIN_BULLETIN_FILES_H_
#define ZANTIVO_BULLETIN_BULLETIN_FILES_H_

#include <string>
#include <vector>

#include "platform/files/file_system.h"
#include "platform/log/sysop_log.h"

namespace zantivo {

// The bulletin files the door keeps current, as the sysop names them: paths
// separated by ':' (empty ones skipped), each in the form its name asks
// for (FormForPath).
std::vector<std::string> BulletinPaths(const std::string& setting);

// Replaces every bulletin in `paths` with the default title and places:
// the standings of the ledger at `ledger_path`, or with `league_path` set
// the league's of that boards file (ReadLeague), each ledger read once.
// Writes nothing when the ledger or the boards file cannot be read; a
// league's board whose ledger cannot be read is left out. Each failure is
// one Write line in `log`; damaged records left out are one Note. Returns
// how many bulletins were written.
int WriteBulletins(FileSystem& files, const std::string& ledger_path,
                   const std::string& league_path,
                   const std::vector<std::string>& paths, SysopLog& log);

// Rewrites the bulletins when it goes out of scope, if `balance_changed`
// holds by then: made just after the visit, it runs after the visit's
// last save whichever way the visit ends, also while a VisitEnded unwinds
// to main. It never throws; a bulletin that cannot be written changes
// nothing in the visit. The path and the flag must outlive it.
class BulletinsAtVisitEnd {
 public:
  BulletinsAtVisitEnd(FileSystem& files, const std::string& ledger_path,
                      const bool& balance_changed,
                      std::vector<std::string> paths, std::string league_path,
                      SysopLog& log)
      : files_(files),
        ledger_path_(ledger_path),
        balance_changed_(balance_changed),
        paths_(std::move(paths)),
        league_path_(std::move(league_path)),
        log_(log) {}
  BulletinsAtVisitEnd(const BulletinsAtVisitEnd&) = delete;
  BulletinsAtVisitEnd& operator=(const BulletinsAtVisitEnd&) = delete;
  ~BulletinsAtVisitEnd();

 private:
  FileSystem& files_;
  const std::string& ledger_path_;
  const bool& balance_changed_;
  std::vector<std::string> paths_;
  std::string league_path_;
  SysopLog& log_;
};

}  // namespace zantivo

#endif  // ZANTIVO_BULLETIN_BULLETIN_FILES_H_
