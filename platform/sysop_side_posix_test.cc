#include "platform/sysop_side_posix.h"

#include <poll.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace zantivo {
namespace {

// A remote sysop whose keys are scripted and whose calls are recorded.
class ScriptedRemoteSysop : public RemoteSysop {
 public:
  // WatchList::Add turns -1 away, so this sysop never wakes a wait.
  int WaitDescriptor() override { return -1; }
  void Serve() override { calls.push_back("serve"); }
  void Publish() override { calls.push_back("publish"); }
  void Ring(int bells) override {
    calls.push_back("ring " + std::to_string(bells));
  }
  void Drain(int milliseconds) override {
    calls.push_back("drain " + std::to_string(milliseconds));
  }
  std::optional<LocalKey> ReadKey() override {
    if (keys.empty()) return std::nullopt;
    const LocalKey key = keys.front();
    keys.pop_front();
    return key;
  }
  bool HasKeys() override { return !keys.empty(); }

  std::deque<LocalKey> keys;
  std::vector<std::string> calls;
};

LocalKey Letter(char c) { return {static_cast<uint8_t>(c), 0}; }
constexpr LocalKey kF5 = {0, kScanF5};

// Polls as the door does until no key is left, held keys first. Draining an F5 this way also marks
// the visit ended.
std::string HandedOut(SysopSide& sysop) {
  std::string keys;
  while (std::optional<LocalKey> key = sysop.ReadKey()) {
    keys += key->scan_code == kScanF5 ? std::string("<F5>")
                                      : std::string(1, key->character);
  }
  return keys;
}

TEST(SysopSideTest, KeysTakenWhileNotPollingWaitInOrderUpToTheBuffersSize) {
  ScriptedRemoteSysop remote;
  for (char c : std::string("abcdefghijklmnopqrst")) {
    remote.keys.push_back(Letter(c));
  }
  SysopSide sysop;
  sysop.UseRemote(&remote);
  sysop.TakeKeys();
  // All twenty keys were read although only a to o fit: TakeKeys goes on reading with a full
  // buffer and drops p to t.
  EXPECT_FALSE(remote.HasKeys());
  EXPECT_FALSE(sysop.interrupted());
  EXPECT_TRUE(sysop.HasKeys());
  // A PC's buffer holds 15; the rest were typed into a full buffer.
  EXPECT_EQ(HandedOut(sysop), "abcdefghijklmno");
  EXPECT_FALSE(sysop.ended_visit());
}

TEST(SysopSideTest, F5IsKeptAloneStopsTheTakingAndEndsTheVisitWhenHanded) {
  ScriptedRemoteSysop remote;
  // a and b are held first, then the F5 replaces both and stops the reading, which leaves c with
  // the remote sysop.
  remote.keys = {Letter('a'), Letter('b'), kF5, Letter('c')};
  SysopSide sysop;
  sysop.UseRemote(&remote);
  sysop.TakeKeys();
  EXPECT_TRUE(sysop.interrupted());
  // Nothing more is taken until the door has the F5.
  sysop.TakeKeys();
  ASSERT_EQ(remote.keys.size(), 1u);

  std::optional<LocalKey> key = sysop.ReadKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->scan_code, kScanF5);
  // The F5 was the only held key, so handing it out emptied the buffer and lifted the
  // interruption.
  EXPECT_FALSE(sysop.interrupted());
  EXPECT_TRUE(sysop.ended_visit());
  // Keys typed after it come from the remote sysop as they were typed.
  EXPECT_EQ(HandedOut(sysop), "c");
}

TEST(SysopSideTest, RemoteSysopHearsTheBellsAndSeesTheLastWordsOnce) {
  ScriptedRemoteSysop remote;
  SysopSide sysop;
  sysop.UseRemote(&remote);
  sysop.Write("farewell\a\a");
  sysop.Close(/*local_mode=*/false);
  // The destructor's Shutdown closes again: the remote sysop is its
  // owner's by then.
  sysop.Close(/*local_mode=*/false);
  // Both bells arrive in one call. Write does not publish, so the single publish is the first
  // Close's; the second finds no remote sysop.
  EXPECT_EQ(remote.calls,
            (std::vector<std::string>{"ring 2", "publish", "drain 500"}));
  EXPECT_EQ(sysop.screen().RowText(1).substr(0, 8), "farewell");
}

// A terminal whose keys come down a pipe.
class PipeTerminal : public LocalTerminal {
 public:
  // The count lives in the test because SysopSide destroys the terminal before the test reads it.
  // The descriptor stays the test's to close.
  explicit PipeTerminal(int fd, int* restored) : fd_(fd), restored_(restored) {}
  std::optional<LocalKey> ReadKey() override { return std::nullopt; }
  void Render(ScreenModel&) override {}
  void Beep() override {}
  int InputDescriptor() override { return fd_; }
  void Restore() override { ++*restored_; }

 private:
  int fd_;
  int* restored_;
};

TEST(SysopSideTest, TerminalThatHangsUpIsGivenBackAndNoLongerWatched) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[1]);
  int restored = 0;
  SysopSide sysop;
  sysop.UseTerminal(std::make_unique<PipeTerminal>(pipe_fds[0], &restored));

  WatchList watched;
  const SysopSide::Watched where = sysop.AddTo(watched);
  // With the write end closed, poll reports a hang-up on the read end at once, so a timeout of 0
  // is enough.
  ASSERT_GT(watched.Wait(0), 0);
  sysop.Serve(watched, where);
  EXPECT_TRUE(sysop.terminal_gone());
  EXPECT_EQ(restored, 1);
  EXPECT_EQ(sysop.TerminalInputDescriptor(), -1);
  WatchList next;
  EXPECT_EQ(sysop.AddTo(next).keys, -1);
  sysop.Close(/*local_mode=*/false);
  // Still one restore: Serve had already let go of the terminal, so Close had none to give back.
  EXPECT_EQ(restored, 1);
  ::close(pipe_fds[0]);
}

}  // namespace
}  // namespace zantivo
