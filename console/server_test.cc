#include "console/server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "console/connection.h"
#include "console/socket_path.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

namespace fs = std::filesystem;

// A server on a screen of its own in a fresh folder, and consoles that
// connect to it. The server never blocks, so the rig serves it while it
// waits for a console's next frame. Its clock stands at 10:13.
struct ServerRig {
  static constexpr int kMinuteOfDay = 613;
  explicit ServerRig(const ConsoleLimits& limits = {})
      : server(OpenConsoleServer(path, screen, limits, nullptr, &log, nullptr,
                                 [] { return kMinuteOfDay; })) {}

  // Serves first, so the listening socket's short queue never fills.
  std::unique_ptr<ConsoleConnection> Connect() {
    server->Serve();
    Status status;
    auto connection = ConsoleConnection::Open(path, &status);
    EXPECT_TRUE(connection) << status.ToString();
    return connection;
  }

  std::optional<Frame> Next(ConsoleConnection& console, int tries = 200) {
    for (int i = 0; i < tries; ++i) {
      server->Serve();
      server->Publish();
      if (std::optional<Frame> frame = console.Receive(10)) return frame;
    }
    return std::nullopt;
  }

  // Attaches and reads what every console gets first: its role, the 25
  // rows, the cursor. Returns the role.
  char Attach(ConsoleConnection& console) {
    console.Send(FrameType::kAttach, AttachPayload());
    std::optional<Frame> role = Next(console);
    EXPECT_TRUE(role && role->type == FrameType::kRole);
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      std::optional<Frame> frame = Next(console);
      EXPECT_TRUE(frame && frame->type == FrameType::kRow) << row;
    }
    std::optional<Frame> cursor = Next(console);
    EXPECT_TRUE(cursor && cursor->type == FrameType::kCursor);
    return role && !role->payload.empty() ? role->payload[0] : 0;
  }

  // Serves until `console` is closed by the door, reading and dropping
  // what comes; the frames read, or nothing when it stays open.
  std::optional<std::vector<Frame>> UntilClosed(ConsoleConnection& console,
                                                int tries = 200) {
    std::vector<Frame> frames;
    for (int i = 0; i < tries; ++i) {
      server->Serve();
      while (std::optional<Frame> frame = console.Receive(5)) {
        frames.push_back(*frame);
      }
      if (console.closed()) return frames;
    }
    return std::nullopt;
  }

  // Every cell of the screen changed, so the next Publish sends all rows.
  void ChangeEveryRow(int round) {
    for (int row = 1; row <= ScreenModel::kRows; ++row) {
      for (int column = 1; column <= ScreenModel::kColumns; ++column) {
        screen.SetCell(column, row, {static_cast<char>('A' + round % 26), 7});
      }
    }
  }

  TempDir dir;
  std::string path = dir.File(kConsoleSocketName);
  ScreenModel screen;
  RecordingSysopLog log;
  std::unique_ptr<ConsoleServer> server;
};

// A socket of the test's own that connects and then sits, as a probe or a
// crashed script would: it never reads or writes.
int IdleConnection(const std::string& path) {
  const SocketPath name(path);
  EXPECT_TRUE(name.ok()) << name.status().ToString();
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.name().data(), name.name().size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);
  return fd;
}

// Whether the door closed the other end of `fd`, without reading from it.
bool PeerClosed(int fd) {
  struct pollfd p = {fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP)) != 0;
}

TEST(ConsoleServerTest, AttachGetsTheScreenThenOnlyWhatChanges) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  rig.screen.SetColours(0, 7);
  rig.screen.MoveCursor(5, 24);
  rig.screen.Write("Caller: Jane Doe");
  auto console = rig.Connect();
  console->Send(FrameType::kAttach, AttachPayload());
  std::optional<Frame> frame = rig.Next(*console);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->type, FrameType::kRole);
  EXPECT_EQ(frame->payload, std::string(1, kRoleTypes));
  ScreenModel copy;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    frame = rig.Next(*console);
    ASSERT_TRUE(frame && frame->type == FrameType::kRow);
    ASSERT_TRUE(ApplyRow(frame->payload, copy));
  }
  EXPECT_EQ(copy.RowText(24), rig.screen.RowText(24));
  EXPECT_EQ(copy.at(5, 24), rig.screen.at(5, 24));
  frame = rig.Next(*console);
  ASSERT_TRUE(frame && frame->type == FrameType::kCursor);
  EXPECT_EQ(frame->payload, std::string({21, 24}));

  // One changed row, the new cursor, a bell; nothing more.
  rig.screen.MoveCursor(1, 22);
  rig.screen.Write("Y");
  rig.server->Ring(1);
  rig.server->Publish();
  std::vector<Frame> frames;
  while (std::optional<Frame> next = rig.Next(*console, 20)) {
    frames.push_back(*next);
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].type, FrameType::kBells);
  EXPECT_EQ(frames[1].type, FrameType::kRow);
  EXPECT_EQ(frames[1].payload[0], 22);
  EXPECT_EQ(frames[2].type, FrameType::kCursor);
  EXPECT_EQ(frames[2].payload, std::string({2, 22}));
}

TEST(ConsoleServerTest, OneConsoleTypesTheOthersWatchUntilItLeaves) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  auto first = rig.Connect();
  auto second = rig.Connect();
  EXPECT_EQ(rig.Attach(*first), kRoleTypes);
  EXPECT_EQ(rig.Attach(*second), kRoleWatches);

  first->Send(FrameType::kKey, KeyPayload({0, kScanF10}));
  second->Send(FrameType::kKey, KeyPayload({0, kScanF5}));
  for (int i = 0; i < 20; ++i) {
    rig.server->Serve();
    first->Receive(5);
  }
  std::optional<LocalKey> key = rig.server->ReadKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->scan_code, kScanF10);
  EXPECT_FALSE(rig.server->ReadKey());  // the watcher's F5 went nowhere

  first.reset();  // detaches; the watcher types from now on
  std::optional<Frame> role = rig.Next(*second);
  ASSERT_TRUE(role && role->type == FrameType::kRole);
  EXPECT_EQ(role->payload, std::string(1, kRoleTypes));
  second->Send(FrameType::kKey, KeyPayload({'y', 0}));
  for (int i = 0; i < 100 && !rig.server->HasKeys(); ++i) {
    rig.server->Serve();
    second->Receive(5);
  }
  key = rig.server->ReadKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->character, 'y');
}

TEST(ConsoleServerTest, StatusOnRequestAndNoScreenUnlessAttached) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  VisitStatus status;
  status.caller_name = "Jane Doe";
  status.time_on_minute = 600;
  status.start_minute = 600;
  status.minutes_allowed = 60;
  status.bank_known = true;
  status.bank = 1234;
  rig.server->StatusChanged(status);
  auto lister = rig.Connect();
  lister->Send(FrameType::kStatusRequest);
  std::optional<Frame> frame = rig.Next(*lister);
  ASSERT_TRUE(frame && frame->type == FrameType::kStatus);
  std::optional<ServedStatus> served = DecodeStatus(frame->payload);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status.caller_name, "Jane Doe");
  EXPECT_EQ(served->status.bank, 1234);
  // The door's clock, not the wall clock: the list and the status bar agree.
  EXPECT_EQ(served->now_minute, ServerRig::kMinuteOfDay);
  rig.screen.Write("nobody is watching");
  rig.server->Ring(1);
  EXPECT_FALSE(rig.Next(*lister, 20));
}

TEST(ConsoleServerTest, IdleConnectionsNeverKeepAConsoleOut) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  // Every slot taken by a connection that never attaches.
  std::vector<int> idle;
  for (int i = 0; i < 16; ++i) {
    rig.server->Serve();
    idle.push_back(IdleConnection(rig.path));
  }
  rig.server->Serve();
  auto console = rig.Connect();
  EXPECT_EQ(rig.Attach(*console), kRoleTypes);
  console->Send(FrameType::kKey, KeyPayload({'y', 0}));
  for (int i = 0; i < 100 && !rig.server->HasKeys(); ++i) {
    rig.server->Serve();
    console->Receive(5);
  }
  std::optional<LocalKey> key = rig.server->ReadKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->character, 'y');
  // The oldest idle one made room; the others are still there.
  EXPECT_TRUE(PeerClosed(idle[0]));
  for (size_t i = 1; i < idle.size(); ++i)
    EXPECT_FALSE(PeerClosed(idle[i])) << i;
  for (int fd : idle) close(fd);
}

TEST(ConsoleServerTest, AConnectionThatDoesNotAttachInTimeIsClosed) {
  ConsoleLimits limits;
  limits.attach_ms = 50;
  ServerRig rig(limits);
  ASSERT_TRUE(rig.server);
  auto watcher = rig.Connect();
  rig.Attach(*watcher);
  const int idle = IdleConnection(rig.path);
  rig.server->Serve();
  // Nothing else happens: the door's wait is woken for the idle one.
  struct pollfd wait = {rig.server->WaitDescriptor(), POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 5000), 1);
  rig.server->Serve();
  EXPECT_TRUE(PeerClosed(idle));
  close(idle);
  // The attached console stays, and nothing more wakes the wait.
  rig.server->Serve();
  EXPECT_EQ(poll(&wait, 1, 200), 0);
  rig.screen.Write("still here");
  std::optional<Frame> frame = rig.Next(*watcher);
  EXPECT_TRUE(frame && frame->type == FrameType::kRow);
}

TEST(ConsoleServerTest, SixteenConsolesAttachAndTheSeventeenthIsRefused) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  std::vector<std::unique_ptr<ConsoleConnection>> consoles;
  for (int i = 0; i < 16; ++i) {
    consoles.push_back(rig.Connect());
    EXPECT_EQ(rig.Attach(*consoles.back()), i == 0 ? kRoleTypes : kRoleWatches);
  }
  auto one_more = rig.Connect();
  one_more->Send(FrameType::kAttach, AttachPayload());
  std::optional<std::vector<Frame>> frames = rig.UntilClosed(*one_more);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_EQ((*frames)[0].type, FrameType::kRefused);
  EXPECT_EQ((*frames)[0].payload, "too many consoles");
}

TEST(ConsoleServerTest, InputUpToItsBoundIsKeptAndOneByteMoreCloses) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  auto console = rig.Connect();
  // A frame that claims more than a console ever sends, never finished.
  std::string bytes = {'K', '\xff', '\xff'};
  bytes.resize(4096, 'x');
  ASSERT_TRUE(console->SendBytes(bytes));
  EXPECT_FALSE(rig.UntilClosed(*console, 20));
  ASSERT_TRUE(console->SendBytes("x"));
  EXPECT_TRUE(rig.UntilClosed(*console));
}

TEST(ConsoleServerTest, AConsoleThatReadsNothingIsDroppedPastAMebibyte) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  // Attaches and then reads nothing. The door holds back what the socket
  // cannot take: its backlog is what it sent less what lies unread here.
  const int stuck = IdleConnection(rig.path);
  const std::string attach = EncodeFrame(FrameType::kAttach, AttachPayload());
  ASSERT_EQ(send(stuck, attach.data(), attach.size(), 0),
            static_cast<ssize_t>(attach.size()));
  auto reading = rig.Connect();
  rig.Attach(*reading);
  int unread = 0;
  ASSERT_EQ(ioctl(stuck, FIONREAD, &unread), 0);
  ASSERT_EQ(unread, 4 + 25 * (3 + 161) + 5);  // role, rows, cursor
  int64_t sent = unread;
  int round = 0;
  for (; round < 2000; ++round) {
    rig.ChangeEveryRow(round);
    rig.server->Publish();
    sent += 25 * (3 + 161);
    while (reading->Receive(0)) {
    }
    if (PeerClosed(stuck)) break;
    ASSERT_EQ(ioctl(stuck, FIONREAD, &unread), 0);
    // Still attached: the backlog is within the bound.
    ASSERT_LE(sent - unread, int64_t{1} << 20) << round;
  }
  ASSERT_LT(round, 2000);
  // Dropped at the first screen past the bound.
  EXPECT_GT(sent - unread, int64_t{1} << 20);
  EXPECT_LE(sent - unread, (int64_t{1} << 20) + 25 * (3 + 161));
  // The console that keeps reading was never held back.
  rig.ChangeEveryRow(round + 1);
  rig.server->Publish();
  std::optional<Frame> frame = rig.Next(*reading);
  EXPECT_TRUE(frame && frame->type == FrameType::kRow);
  close(stuck);
}

TEST(ConsoleServerTest, ASocketDeeperThanAnAddressHoldsIsServed) {
  TempDir dir;
  std::string folder = dir.path() + "/" + std::string(100, 'd');
  fs::create_directories(folder);
  const std::string path = folder + "/" + kConsoleSocketName;
  ASSERT_GT(path.size(), sizeof(sockaddr_un::sun_path));
  ScreenModel screen;
  auto server = OpenConsoleServer(path, screen);
  ASSERT_TRUE(server);
  EXPECT_TRUE(fs::is_socket(path));
  Status status;
  auto lister = ConsoleConnection::Open(path, &status);
  ASSERT_TRUE(lister) << status.ToString();
  lister->Send(FrameType::kStatusRequest);
  std::optional<Frame> frame;
  for (int i = 0; i < 200 && !frame; ++i) {
    server->Serve();
    frame = lister->Receive(10);
  }
  EXPECT_TRUE(frame && frame->type == FrameType::kStatus);
  server.reset();
  EXPECT_FALSE(fs::exists(path));
}

TEST(ConsoleServerTest, SocketIsPrivateRemovedAtTheEndAndTakesNothingElse) {
  TempDir dir;
  const std::string path = dir.File(kConsoleSocketName);
  ScreenModel screen;
  auto server = OpenConsoleServer(path, screen);
  ASSERT_TRUE(server);
  EXPECT_TRUE(fs::is_socket(path));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A live door's socket is not taken over.
  EXPECT_FALSE(OpenConsoleServer(path, screen));
  EXPECT_TRUE(fs::is_socket(path));
  server.reset();
  EXPECT_FALSE(fs::exists(path));

  // Nor is a file that happens to have the name.
  std::ofstream(path) << "keep me";
  EXPECT_FALSE(OpenConsoleServer(path, screen));
  EXPECT_EQ(ReadFile(path), "keep me");
}

TEST(ConsoleServerTest, AConsoleOfAnotherVersionIsToldWhyAndClosed) {
  static const struct {
    std::string payload;
    const char* version;  // as the refusal names it
  } kCases[] = {
      {"", "1"},  // the first consoles sent no version
      {"1", "1"},
      {"3", "3"},
      {"two", "not understood"},
  };
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  for (const auto& c : kCases) {
    auto console = rig.Connect();
    console->Send(FrameType::kAttach, c.payload);
    std::optional<std::vector<Frame>> frames = rig.UntilClosed(*console);
    ASSERT_TRUE(frames) << c.payload;
    ASSERT_EQ(frames->size(), 1u) << c.payload;
    const std::string why = std::string("this console speaks protocol version ") +
                            c.version +
                            ", the door version 2: use the zantivo-console "
                            "installed with the door";
    EXPECT_EQ((*frames)[0].type, FrameType::kRefused) << c.payload;
    EXPECT_EQ((*frames)[0].payload, why);
    ASSERT_FALSE(rig.log.events_.empty());
    EXPECT_EQ(rig.log.events_.back(), "console socket " + rig.path + ": " + why);
  }
  EXPECT_EQ(rig.log.events_.size(), std::size(kCases));
  // The door's own version attaches as ever.
  auto console = rig.Connect();
  EXPECT_EQ(rig.Attach(*console), kRoleTypes);
}

TEST(ConsoleServerTest, ALiveDoorsSocketIsTakenAndOneLockFileServesTheFolder) {
  TempDir dir;
  ScreenModel screen;
  const std::string path = dir.File(kConsoleSocketName);
  bool taken = true;
  auto first = OpenConsoleServer(path, screen, {}, nullptr, nullptr, &taken);
  ASSERT_TRUE(first);
  EXPECT_FALSE(taken);
  Status why;
  EXPECT_FALSE(OpenConsoleServer(path, screen, {}, &why, nullptr, &taken));
  EXPECT_TRUE(taken) << why.ToString();
  // Beside it, a socket of the second door's own.
  auto second = OpenConsoleServer(dir.File("console.42.sock"), screen);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path(), dir.File("console.42.sock"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"console.42.sock", "console.sock",
                                             "console.sock.lock"}));
}

}  // namespace
}  // namespace zantivo

namespace zantivo {
namespace {

// The reason names the call that failed, not only the error.
TEST(ConsoleServerTest, AFailureNamesTheCall) {
  TempDir dir;
  ScreenModel screen;
  Status why;
  EXPECT_FALSE(OpenConsoleServer(dir.File("gone/" + std::string(kConsoleSocketName)),
                                 screen, {}, &why));
  EXPECT_NE(why.ToString().find(": open: No such file or directory"), std::string::npos)
      << why.ToString();
}

}  // namespace
}  // namespace zantivo
