// The node lock on real files and a real exec: it must outlive the
// launcher's exec and end with the door, however the door ends.
#include "platform/process/node_lock.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace zantivo {
namespace {

// Each test gets a fresh folder of its own, so no lock or door.lock left by one test can reach
// another.
class NodeLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/zantivo-lock-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    folder_ = folder;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string folder_;
};

TEST_F(NodeLockTest, OneHolderAtATimeAndFreeWhenClosed) {
  // Starts true so that the check below proves a successful take clears it.
  bool busy = true;
  Status why;
  const int fd = TakeNodeLock(folder_, "board=ABC", &busy, &why);
  ASSERT_GE(fd, 0) << why.ToString();
  EXPECT_FALSE(busy);
  EXPECT_TRUE(NodeIsLive(folder_));
  const auto holder = ReadNodeLockHolder(folder_);
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder->pid, ::getpid());
  EXPECT_EQ(holder->note, "board=ABC");

  // flock belongs to the open file, not the process: a second open in this same process is refused
  // just as another launcher's would be.
  EXPECT_EQ(TakeNodeLock(folder_, &busy, &why), -1);
  EXPECT_TRUE(busy);

  ::close(fd);
  EXPECT_FALSE(NodeIsLive(folder_));
  const int again = TakeNodeLock(folder_, &busy, &why);
  EXPECT_GE(again, 0) << why.ToString();
  // The second take empties the file before writing its pid, so the first holder's note does not
  // linger.
  EXPECT_EQ(ReadNodeLockHolder(folder_)->note, "");
  ::close(again);
}

TEST_F(NodeLockTest, HeldAcrossExecUntilTheDoorIsKilled) {
#ifdef ZANTIVO_CROSS_BUILT
  GTEST_SKIP() << "run under an emulator, which cannot start this machine's "
                  "programs";
#endif
  bool busy = false;
  Status why;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The returned descriptor is dropped on purpose: it stays open through execl, and that alone
    // keeps the lock.
    if (TakeNodeLock(folder_, &busy, &why) < 0) ::_exit(2);
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(3);
  }
  // Wait until the child is the program it became, then ask.
  const std::string comm = "/proc/" + std::to_string(child) + "/comm";
  // Until execl the child still bears the test's name. It locks before that call, so once the name
  // reads "sleep" the lock must be held. At 1 ms a try this waits ten seconds or a little more.
  for (int tries = 0; tries < 10000; ++tries) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      FAIL() << "the child ended before it became sleep";
    }
    std::string name;
    if (FILE* file = ::fopen(comm.c_str(), "r")) {
      char bytes[32] = {};
      if (::fgets(bytes, sizeof bytes, file)) name = bytes;
      ::fclose(file);
    }
    if (name == "sleep\n") break;
    ::usleep(1000);
  }
  ASSERT_TRUE(NodeIsLive(folder_));
  // exec keeps the pid, so the one written before it still names the holder.
  EXPECT_EQ(ReadNodeLockHolder(folder_)->pid, child);
  EXPECT_EQ(TakeNodeLock(folder_, &busy, &why), -1);
  EXPECT_TRUE(busy);

  ::kill(child, SIGKILL);
  // Reaping comes before the question: a killed child's descriptors are closed by the time waitpid
  // returns it.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(NodeIsLive(folder_));
}

TEST_F(NodeLockTest, NeverThroughALinkNorInAMissingFolder) {
  const std::string target = folder_ + "/elsewhere";
  // The link dangles: an open that followed it would create the target, which the exists check
  // below would catch.
  ASSERT_EQ(::symlink(target.c_str(), (folder_ + "/door.lock").c_str()), 0);
  bool busy = true;
  Status why;
  EXPECT_EQ(TakeNodeLock(folder_, &busy, &why), -1);
  EXPECT_FALSE(busy);
  EXPECT_EQ(why.context(), "cannot open " + folder_ + "/door.lock");
  EXPECT_EQ(why.error(), ELOOP);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_FALSE(NodeIsLive(folder_));

  why = Status();
  EXPECT_EQ(TakeNodeLock(folder_ + "/node9", &busy, &why), -1);
  EXPECT_FALSE(busy);
  EXPECT_EQ(why.ToString(), "cannot open " + folder_ +
                                "/node9/door.lock: No such file or directory");
}

}  // namespace
}  // namespace zantivo
