/*
 * Checks PosixSysopLog by what it leaves in a RecordingSystemLog or in a real log file, and
 * VisitMark by letting two processes meet in one folder. The log is fed through Write and Note,
 * and the resulting text is compared. Cases that need a file size limit or a sudden death run in a
 * forked child, so the test process keeps its own limits and lives to look at what was left on
 * disk.
 */
#include "platform/log/sysop_log_posix.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/log/visit_mark.h"

namespace zantivo {
namespace {

// The process id keeps test runs going on at the same time out of each other's files.
std::string TempLogPath(const char* name) {
  return ::testing::TempDir() + "/" + name + "-" + std::to_string(::getpid());
}

// A file that cannot be opened reads as empty text, so a missing log shows up as a wrong line
// count.
std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The newline that ends the text adds no empty line, while a last line without one still counts:
// "a\nb" and "a\nb\n" both give two.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The Note between the two Writes must leave no message. The escape byte in the name comes out as
// a space, so "[2J" stays as harmless text and cannot clear a screen on which the log is read.
TEST(PosixSysopLogTest, FailuresReachTheSystemLogWithNodeAndCallerFactsDoNot) {
  auto system_log = std::make_shared<RecordingSystemLog>();
  SysopLogOptions options;
  options.node = "3";
  options.system_log = system_log;
  PosixSysopLog log(options);
  log.Write("set-up: cannot read pkr.cfg: No such file or directory");
  log.SetCaller("Nora\x1b[2JPlayer");
  log.Note("visit starts: remote on stdio, 60 minutes allowed");
  log.Write("pkr.dat: cannot write: No space left on device");
  EXPECT_EQ(system_log->messages_,
            (std::vector<std::string>{
                "node 3 caller -: set-up: cannot read pkr.cfg: No such file "
                "or directory",
                "node 3 caller \"Nora [2JPlayer\": pkr.dat: cannot write: No "
                "space left on device"}));
}

// Neither Note goes to the system log itself, so the one message expected is the failure to open
// the file; the second Note fails the same way and must stay silent.
TEST(PosixSysopLogTest, AnUnwritableLogFileIsToldToTheSystemLogOnce) {
  auto system_log = std::make_shared<RecordingSystemLog>();
  SysopLogOptions options;
  options.path = "/nonexistent-folder/zantivo.log";
  options.system_log = system_log;
  PosixSysopLog log(options);
  log.Note("visit starts: local, 60 minutes allowed");
  log.Note("visit ends: farewell, 0 hands, bank not loaded");
  EXPECT_EQ(system_log->messages_,
            (std::vector<std::string>{
                "node - caller -: log /nonexistent-folder/zantivo.log: cannot "
                "write: No such file or directory"}));
}

// A line cut by a full disk (here: the file size limit) is ended before the
// next one, so the next line is whole and on a line of its own.
TEST(PosixSysopLogTest, ALineCutShortLeavesTheNextOneWhole) {
  const std::string path = TempLogPath("cut.log");
  // The log appends, so a file left by an earlier run would add its lines to the count.
  std::remove(path.c_str());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    SysopLogOptions options;
    options.path = path;
    options.node = "1";
    options.system_log = std::make_shared<RecordingSystemLog>();
    PosixSysopLog log(options);
    // Only the soft limit is lowered: with the hard one left unlimited, the child may raise it
    // again below. With SIGXFSZ ignored, the write that crosses byte 40 comes back short instead
    // of killing the child.
    struct rlimit limit = {40, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    log.Note("visit starts: remote on stdio, 60 minutes allowed");
    limit.rlim_cur = RLIM_INFINITY;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    log.Note(
        "visit ends: farewell, 1 hand, balance 1000 at start, 1005 at end");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const std::vector<std::string> lines = Lines(Contents(path));
  // The file holds 40 bytes of the first line, the newline that ends the cut, then the whole
  // second line.
  ASSERT_EQ(lines.size(), 2u) << Contents(path);
  EXPECT_EQ(lines[0].size(), 40u);
  // A line begins with the year of its local time.
  EXPECT_TRUE(lines[1].starts_with("20")) << lines[1];
  EXPECT_TRUE(
      lines[1].ends_with("zantivo: visit ends: farewell, 1 hand, "
                         "balance 1000 at start, 1005 at end"))
      << lines[1];
  std::remove(path.c_str());
}

// A mark is taken only once no live door holds it, and by one door only.
TEST(VisitMarkTest, OnlyAMarkNoLiveDoorHoldsIsTakenAndOnlyOnce) {
  const std::string folder = TempLogPath("marks");
  std::filesystem::create_directory(folder);
  // The child reports on `ready` once it has tried to make its mark, then blocks on `release`, to
  // which nothing is written. The parent keeps the write end open, so that read sees no end of
  // file either.
  int ready[2];
  int release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    VisitMark mark;
    const bool made = mark.Make(folder, "pid me, caller \"Kay\"");
    char byte = made ? 'y' : 'n';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(release[0], &byte, 1);  // until killed
    ::_exit(0);
  }
  char made = 0;
  // Waits for the child's report; looking at the folder sooner could find it empty merely because
  // the mark was not made yet.
  ASSERT_EQ(::read(ready[0], &made, 1), 1);
  ASSERT_EQ(made, 'y');
  EXPECT_TRUE(VisitMark::TakeAbandoned(folder).empty());  // a live door's
  ::kill(child, SIGKILL);
  int status = 0;
  // Once the child is reaped its descriptors are closed and its lock is gone, so the next look
  // cannot come too early.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(VisitMark::TakeAbandoned(folder),
            std::vector<std::string>{"pid me, caller \"Kay\""});
  // The first taking unlinked the file, so nothing is left to report twice.
  EXPECT_TRUE(VisitMark::TakeAbandoned(folder).empty());
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zantivo
