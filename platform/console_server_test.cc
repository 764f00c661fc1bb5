/*
 * Tests the console server over real UNIX sockets in a temporary folder, with the server and its
 * consoles driven from one thread. The server acts only when called, so ServerRig::Next alternates
 * Serve and Publish with short waits on the console until a frame comes. The tests rely on exact
 * order: role, rows and cursor after an attach, then only changes. Silence is shown by a bounded
 * number of tries that bring nothing.
 */
#include "platform/console_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/console_client.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

namespace fs = std::filesystem;

// A server on a screen of its own in a fresh folder, and consoles that
// connect to it. The server never blocks, so the rig serves it while it
// waits for a console's next frame.
struct ServerRig {
  ServerRig() : server(OpenConsoleServer(path, screen)) {}

  std::unique_ptr<ConsoleConnection> Connect() {
    std::string error;
    auto connection = ConsoleConnection::Open(path, &error);
    EXPECT_TRUE(connection) << error;
    return connection;
  }

  std::optional<Frame> Next(ConsoleConnection& console, int tries = 200) {
    // Each try waits at most 10 ms, so the default gives up after about 2 s, and a call with 20
    // tries, made to show that nothing more comes, after about 0.2 s.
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
    console.Send(FrameType::kAttach);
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

  // The order of these members matters: the server is built from `path` and `screen`, and is
  // destroyed before them and before the folder that holds its socket.
  TempDir dir;
  std::string path = dir.File(kConsoleSocketName);
  ScreenModel screen;
  std::unique_ptr<ConsoleServer> server;
};

TEST(ConsoleServerTest, AttachGetsTheScreenThenOnlyWhatChanges) {
  ServerRig rig;
  ASSERT_TRUE(rig.server);
  rig.screen.SetColours(0, 7);
  rig.screen.MoveCursor(5, 24);
  rig.screen.Write("Caller: Jane Doe");
  auto console = rig.Connect();
  console->Send(FrameType::kAttach);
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
  // The text has 16 characters and starts in column 5, so the cursor ends in column 21.
  EXPECT_EQ(frame->payload, std::string({21, 24}));

  // One changed row, the new cursor, a bell; nothing more.
  rig.screen.MoveCursor(1, 22);
  rig.screen.Write("Y");
  rig.server->Ring(1);
  // This call sends the whole change; the ones that Next makes find nothing new, which the count
  // of three frames confirms.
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
  // Both keys need time to reach the server. The first console has read its frames already, so
  // Receive only pauses here, up to 5 ms a round.
  for (int i = 0; i < 20; ++i) {
    rig.server->Serve();
    first->Receive(5);
  }
  std::optional<LocalKey> key = rig.server->ReadKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->scan_code, kScanF10);
  EXPECT_FALSE(rig.server->ReadKey());  // the watcher's F5 went nowhere

  // Dropping the connection closes its socket, which is all the server learns of the departure; it
  // must then promote the watcher unasked.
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
  rig.server->SetStatus(status);
  auto lister = rig.Connect();
  lister->Send(FrameType::kStatusRequest);
  std::optional<Frame> frame = rig.Next(*lister);
  ASSERT_TRUE(frame && frame->type == FrameType::kStatus);
  std::optional<ServedStatus> served = DecodeStatus(frame->payload);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status.caller_name, "Jane Doe");
  EXPECT_EQ(served->status.bank, 1234);
  rig.screen.Write("nobody is watching");
  rig.server->Ring(1);
  // The status request did not attach this console, so neither the row nor the bell reaches it
  // although Next publishes on each try.
  EXPECT_FALSE(rig.Next(*lister, 20));
}

TEST(ConsoleServerTest, SocketIsPrivateRemovedAtTheEndAndTakesNothingElse) {
  TempDir dir;
  const std::string path = dir.File(kConsoleSocketName);
  ScreenModel screen;
  auto server = OpenConsoleServer(path, screen);
  ASSERT_TRUE(server);
  EXPECT_TRUE(fs::is_socket(path));
  // Compared as a whole, so a bit set for the group or others fails the test too.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A live door's socket is not taken over.
  EXPECT_FALSE(OpenConsoleServer(path, screen));
  // The refused attempt must leave the name in place for the first server.
  EXPECT_TRUE(fs::is_socket(path));
  server.reset();
  EXPECT_FALSE(fs::exists(path));

  // Nor is a file that happens to have the name.
  std::ofstream(path) << "keep me";
  // The temporary stream is closed at the end of its statement, so the file is complete before the
  // server looks at it.
  EXPECT_FALSE(OpenConsoleServer(path, screen));
  EXPECT_EQ(ReadFile(path), "keep me");
}

}  // namespace
}  // namespace zantivo
