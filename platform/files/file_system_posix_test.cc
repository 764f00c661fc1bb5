// The real files under the conditions that matter: a stop signal while a
// lock is held elsewhere, a lock held for ever, and a write the system
// takes only in part. Each case runs in a child process, since it changes
// signals and limits, or holds the lock.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "platform/files/file_system_posix.h"
#include "platform/process/stop_signals.h"

namespace zantivo {
namespace {

class PosixFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/zantivo-files-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/pkr.dat";
  }
  void TearDown() override {
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }

  // Waits up to `limit_ms` for `child`; its exit code, or -1 when it had
  // to be killed or was killed by a signal.
  static int ExitOf(pid_t child, int limit_ms) {
    int status = 0;
    for (int waited = 0; waited < limit_ms; ++waited) {
      if (::waitpid(child, &status, WNOHANG) == child) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return -1;
  }

  std::string folder_;
  std::string path_;
};

TEST_F(PosixFilesTest, AStopSignalAlwaysEndsALockWaitThatIsNeverGranted) {
  // This process holds the lock for ever; each child is a door that wants
  // it and gets SIGTERM at a random moment: before it asks, while it
  // tries, while it pauses between tries.
  std::unique_ptr<SharedFile> holder;
  ASSERT_TRUE(
      PosixFileSystem().Open(path_, FileSystem::Mode::kWriteCreate, &holder)
          .ok());
  ASSERT_TRUE(holder->LockExclusive(0, 0).ok());
  std::mt19937 random(20261224);
  std::uniform_int_distribution<int> moment_us(0, 3000);
  int ended = 0;
  const int kTries = 1000;
  for (int n = 0; n < kTries; ++n) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallStopSignals();
      ::close(ready[0]);
      (void)!::write(ready[1], "r", 1);
      std::unique_ptr<SharedFile> file;
      Status status =
          PosixFileSystem().Open(path_, FileSystem::Mode::kWrite, &file);
      if (status.ok()) status = file->LockExclusive(0, 0);
      // 0: gave up because of the signal, as the door must.
      ::_exit(status.ok() ? 1 : StopSignalReceived() == SIGTERM ? 0 : 2);
    }
    ::close(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(moment_us(random)));
    ::kill(child, SIGTERM);
    const int code = ExitOf(child, 5000);
    EXPECT_EQ(code, 0) << "try " << n;
    if (code == 0) ++ended;
  }
  EXPECT_EQ(ended, kTries);
}

TEST_F(PosixFilesTest, ABoundedLockWaitGivesUpNamingTheHolder) {
  const struct {
    const char* label;
    int holder_command;     // F_SETLK (a classic lock) or F_OFD_SETLK
    bool pause_goes_on;     // false: the owner calls the wait off
    const char* after_pid;  // what the failure says after the pid
  } kCases[] = {
      {"classic lock, bound reached", F_SETLK, true, " for "},
      {"open-file-description lock, bound reached", F_OFD_SETLK, true, " for "},
      {"classic lock, called off", F_SETLK, false,
       "; the wait was called off after "},
  };
  for (const auto& c : kCases) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Another program that takes the whole file and never lets go.
      ::close(ready[0]);
      const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT, 0644);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const bool held = fd >= 0 && ::fcntl(fd, c.holder_command, &lock) == 0;
      (void)!::write(ready[1], held ? "y" : "n", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 'y') << c.label;

    int pauses = 0;
    int64_t longest_pause = 0;
    std::unique_ptr<FileSystem> files = NewPosixFileSystem(
        {[&](int64_t ms) {
           ++pauses;
           longest_pause = std::max(longest_pause, ms);
           ::usleep(static_cast<useconds_t>(ms * 1000));
           return c.pause_goes_on;
         },
         100});
    std::unique_ptr<SharedFile> file;
    Status status = files->Open(path_, FileSystem::Mode::kWrite, &file);
    ASSERT_TRUE(status.ok()) << c.label;
    status = file->LockExclusive(0, 0);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);

    EXPECT_TRUE(FailedAt(status, FileCall::kLock)) << c.label;
    const std::string said = status.ToString();
    const std::string holder =
        "lock: held by process " + std::to_string(child) + c.after_pid;
    EXPECT_EQ(said.substr(0, holder.size()), holder) << c.label << ": " << said;
    if (c.pause_goes_on) {
      EXPECT_NE(said.find(", waited no longer"), std::string::npos) << said;
      EXPECT_GT(pauses, 1) << c.label;
    } else {
      EXPECT_EQ(pauses, 1) << c.label;
    }
    EXPECT_LE(longest_pause, 20) << c.label;
  }
}

TEST_F(PosixFilesTest, AWriteTakenInPartIsTriedAgainAndNamesWhyItFailed) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(report[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {100, 100};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::unique_ptr<SharedFile> file;
    Status status =
        PosixFileSystem().Open(path_, FileSystem::Mode::kWriteCreate, &file);
    // The first 50 bytes fit under the limit; the rest does not.
    const std::string record(64, 'x');
    if (status.ok()) status = file->WriteAt(50, record.data(), record.size());
    const std::string text = status.ToString();
    (void)!::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(report[0]);
  EXPECT_EQ(ExitOf(child, 5000), 0);
  EXPECT_EQ(text, "write: File too large");
  struct stat info;
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 100);  // the part that fitted went in
}

}  // namespace
}  // namespace zantivo
