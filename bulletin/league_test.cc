/*
 * Tests reading a league from real files in a temporary folder, then the bulletins made from it.
 * The fixture writes two ledgers and a boards file; each test reads them through the POSIX file
 * system, or through a fake wrapped round it that makes one chosen open fail. The failure is
 * picked by its place in the sequence of opens, so the tests depend on the boards file being
 * opened first and each distinct ledger once, in file order.
 */
#include "bulletin/league.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

#include "bulletin/bulletin_files.h"
#include "platform/files/fake_file_system.h"
#include "platform/files/file_system_posix.h"
#include "platform/log/sysop_log.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// The bytes of a ledger file: one zeroed record, then the accounts in order. That leading record
// is number 0, so the first account given is record 1.
std::string Ledger(const std::vector<BankRecord>& accounts) {
  std::string bytes(kRecordSize, '\0');
  for (const BankRecord& account : accounts) {
    const RecordBytes record = EncodeRecord(account);
    bytes.append(record.begin(), record.end());
  }
  return bytes;
}

// Four boards: two whose callers share a name, one sharing the first's
// folder (so its accounts), one with no ledger yet; then a fifth whose
// ledger cannot be read.
class LeagueTest : public testing::Test {
 protected:
  LeagueTest() {
    for (const char* board : {"a", "b", "c"}) {
      ::mkdir(dir_.File(board).c_str(), 0755);
    }
    // Folder c gets no pkr.dat, which makes NEW the board whose ledger does not exist yet.
    WriteFile(dir_.File("a/pkr.dat"), Ledger({{"Sam Lee", 500}, {"Ann Roe", 0}}));
    std::string b = Ledger({{"Sam Lee", -200}, {"Torn", 9}});
    b.back() = 1;  // a balance with a fraction of a dollar
    WriteFile(dir_.File("b/pkr.dat"), b);
    // WWIV and DD name their folders with a trailing slash. DD's must be stripped for its path to
    // equal SYNC's, or the same ledger would be read twice.
    WriteFile(boards_, "league " + dir_.File("league.ans") + "\n" +
                           "board SYNC pw " + dir_.File("a") + " 127.0.0.1\n" +
                           "board WWIV pw " + dir_.File("b") + "/ ::1\n" +
                           "board NEW pw " + dir_.File("c") + " ::1\n" +
                           "board DD pw " + dir_.File("a") + "/ ::1\n");
  }

  TempDir dir_;
  // Declared after dir_ because its initializer uses it; members are built in this order.
  const std::string boards_ = dir_.File("boards");
};

TEST_F(LeagueTest, EveryBoardsPlayersTaggedEachLedgerOnceDamageNamed) {
  League league;
  const Status status = ReadLeague(PosixFileSystem(), boards_, &league);
  ASSERT_TRUE(status.ok()) << status.ToString();
  std::vector<std::string> players;
  for (const Standing& s : league.players) {
    players.push_back(s.board + " " + std::to_string(s.record) + " " +
                      s.account.Name);
  }
  // DD is the file's last board, yet its tag appears first, joined to the entry SYNC made for
  // folder a.
  EXPECT_EQ(players, (std::vector<std::string>{"SYNC/DD 1 Sam Lee",
                                               "SYNC/DD 2 Ann Roe",
                                               "WWIV 1 Sam Lee"}));
  // Opening NEW's ledger gives ENOENT, which is skipped without a line.
  EXPECT_TRUE(league.unread.empty());
  EXPECT_EQ(league.damaged,
            std::vector<std::string>{dir_.File("b/pkr.dat") +
                                     ": record 2: balance not a whole number "
                                     "of dollars"});
}

TEST_F(LeagueTest, AnUnreadableLedgerIsLeftOutAndABadBoardsFileIsNone) {
  FakeFileSystem files(PosixFileSystem());
  files.Fail(FileCall::kOpen, EACCES, 3);  // the boards file, SYNC's, WWIV's
  League league;
  Status status = ReadLeague(files, boards_, &league);
  ASSERT_TRUE(status.ok()) << status.ToString();
  // Both are from folder a; the failed ledger does not stop the rest.
  ASSERT_EQ(league.players.size(), 2u);
  EXPECT_EQ(league.unread, std::vector<std::string>{
                               "board WWIV: " + dir_.File("b/pkr.dat") +
                               ": open: Permission denied"});

  // A missing boards file fails the whole read, unlike a missing ledger.
  status = ReadLeague(PosixFileSystem(), dir_.File("none"), &league);
  EXPECT_EQ(status.ToString(),
            "cannot read " + dir_.File("none") + ": No such file or directory");
  EXPECT_EQ(status.error(), ENOENT);
  WriteFile(boards_, "board SYNC pw relative 127.0.0.1\n");
  status = ReadLeague(PosixFileSystem(), boards_, &league);
  EXPECT_FALSE(status.ok());
  EXPECT_TRUE(status.ToString().starts_with(boards_ + ": line 1: "))
      << status.ToString();
}

TEST_F(LeagueTest, TheDoorsBulletinsAreTheLeaguesWithOneLineForEachFault) {
  FakeFileSystem files(PosixFileSystem());
  files.Fail(FileCall::kOpen, EIO, 3);
  RecordingSysopLog log;
  const std::string text = dir_.File("league.txt");
  // The result is 1 with the one bulletin written despite the unread ledger, and 0 below, where
  // the league itself cannot be read.
  EXPECT_EQ(WriteBulletins(files, dir_.File("a/pkr.dat"), boards_, {text}, log), 1);
  EXPECT_EQ(log.events_, (std::vector<std::string>{
                             "the league bulletins leave out board WWIV: " +
                             dir_.File("b/pkr.dat") + ": open: Input/output error"}));
  const std::string shown = ReadFile(text);
  EXPECT_NE(shown.find("League Standings"), std::string::npos);
  EXPECT_NE(shown.find("  1.    SYNC/DD    Sam Lee                                500\r\n"),
            std::string::npos) << shown;

  // The log accumulates, so the first run's line must go before the next comparison.
  log.events_.clear();
  EXPECT_EQ(WriteBulletins(files, dir_.File("a/pkr.dat"), dir_.File("none"), {text}, log), 0);
  EXPECT_EQ(log.events_, (std::vector<std::string>{
                             "cannot read the league for the bulletins: cannot read " +
                             dir_.File("none") + ": No such file or directory"}));
}

}  // namespace
}  // namespace zantivo
