#include <algorithm>
#include <deque>
#include <vector>

#include "console/connection_table.h"
#include "console/listener.h"
#include "console/protocol.h"
#include "console/screen_diff.h"
#include "console/server.h"
#include "console/typist.h"
#include "platform/clock.h"

namespace zantivo {
namespace {

// The server as the door sees it: the listener and the table of
// connections carry the bytes, the diff decides what the attached
// consoles are sent, the typist rule whose keys count.
class PosixConsoleServer : public ConsoleServer,
                           private ConnectionTable::Events {
 public:
  PosixConsoleServer(std::unique_ptr<ConsoleListener> listener,
                     const ScreenModel& screen, SysopLog* log,
                     std::function<int()> minute_of_day)
      : listener_(std::move(listener)),
        screen_(screen),
        log_(log),
        minute_of_day_(std::move(minute_of_day)) {}

  // False with `status` when the table cannot be set up.
  bool OpenTable(const ConsoleLimits& limits, Status* status) {
    table_ = ConnectionTable::Open(*listener_, limits, *this, status);
    return table_ != nullptr;
  }

  const std::string& path() const override { return listener_->path(); }

  int WaitDescriptor() override { return table_->WaitDescriptor(); }

  void Serve() override {
    table_->Serve();
    PassTheKeyboard();
  }

  void Publish() override {
    if (table_->attached() == 0) return;
    const std::string frames = diff_.Changes(screen_);
    for (auto& c : table_->connections()) {
      // Bells rung since the last call go out even when no row changed.
      if (c.attached && !c.closed && (!frames.empty() || !c.out.empty())) {
        table_->Queue(c, frames);
      }
    }
    table_->Forget();
    PassTheKeyboard();
  }

  void Ring(int bells) override {
    if (table_->attached() == 0 || bells <= 0) return;
    const std::string frame =
        EncodeFrame(FrameType::kBells,
                    std::string(1, static_cast<char>(std::min(bells, 255))));
    // Sent with the next rows; a bell alone need not wake anything.
    for (auto& c : table_->connections()) {
      if (c.attached && !c.closed) table_->Hold(c, frame);
    }
  }

  void Drain(int milliseconds) override { table_->Drain(milliseconds); }

  std::optional<LocalKey> ReadKey() override {
    if (keys_.empty()) return std::nullopt;
    LocalKey key = keys_.front();
    keys_.pop_front();
    return key;
  }

  bool HasKeys() override { return !keys_.empty(); }

  void StatusChanged(const VisitStatus& status) override { status_ = status; }

 private:
  using Connection = ConnectionTable::Connection;

  void Received(Connection& c, const Frame& frame) override {
    switch (frame.type) {
      case FrameType::kAttach:
        if (c.attached) break;
        if (const int version = DecodeAttachVersion(frame.payload);
            version != kConsoleProtocolVersion) {
          // Another version's frames would be taken for something else:
          // both sides are told, and the console goes.
          if (log_ != nullptr) {
            log_->Write("console socket " + path() + ": " +
                        VersionMismatch(version));
          }
          table_->Dismiss(c, VersionMismatch(version));
          break;
        }
        Attach(c);
        break;
      case FrameType::kStatusRequest:
        table_->Queue(c, EncodeFrame(FrameType::kStatus,
                                     EncodeStatus(status_, minute_of_day_())));
        break;
      case FrameType::kKey:
        // Only the console that types is the local keyboard.
        if (c.attached && typist_.Types(c.id)) {
          if (std::optional<LocalKey> key = DecodeKey(frame.payload)) {
            keys_.push_back(*key);
          }
        }
        break;
      default:
        break;  // a newer console's frame
    }
  }

  void Closed(const Connection& c) override { typist_.Leave(c.id); }

  void Attach(Connection& c) {
    if (table_->attached() == 0) diff_.Reset(screen_);
    table_->MarkAttached(c);
    const bool types = typist_.Attach(c.id);
    table_->Queue(
        c, EncodeFrame(FrameType::kRole,
                       std::string(1, types ? kRoleTypes : kRoleWatches)) +
               WholeScreenFrames(screen_));
  }

  // When the console that typed has gone, the first attached of those
  // left types from now on, and is told so.
  void PassTheKeyboard() {
    if (!typist_.vacant()) return;
    std::vector<uint64_t> attached;
    for (const auto& c : table_->connections()) {
      if (c.attached) attached.push_back(c.id);
    }
    const std::optional<uint64_t> next = typist_.Succeed(attached);
    if (!next) return;
    for (auto& c : table_->connections()) {
      if (c.id == *next) {
        table_->Queue(
            c, EncodeFrame(FrameType::kRole, std::string(1, kRoleTypes)));
      }
    }
  }

  // Declared first so that it goes last: the connections close before
  // the socket they came in by is removed.
  const std::unique_ptr<ConsoleListener> listener_;
  std::unique_ptr<ConnectionTable> table_;
  const ScreenModel& screen_;
  SysopLog* const log_;  // may be null
  const std::function<int()> minute_of_day_;
  ScreenDiff diff_;
  Typist typist_;
  std::deque<LocalKey> keys_;
  VisitStatus status_;
};

}  // namespace

std::unique_ptr<ConsoleServer> OpenConsoleServer(
    const std::string& path, const ScreenModel& screen,
    const ConsoleLimits& limits, Status* status, SysopLog* log, bool* taken,
    std::function<int()> minute_of_day) {
  Status unused;
  if (status == nullptr) status = &unused;
  bool unused_taken = false;
  std::unique_ptr<ConsoleListener> listener = ConsoleListener::Open(
      path, status, taken != nullptr ? taken : &unused_taken);
  if (!listener) return nullptr;
  if (!minute_of_day) {
    minute_of_day = [] { return LocalTimeOfDay().MinuteOfDay(); };
  }
  auto server = std::make_unique<PosixConsoleServer>(
      std::move(listener), screen, log, std::move(minute_of_day));
  if (!server->OpenTable(limits, status)) return nullptr;
  return server;
}

}  // namespace zantivo
