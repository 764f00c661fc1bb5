#include "platform/sysop_side_posix.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace zantivo {
namespace {

// The dialogue window's rows from its first written one to its last, as
// plain lines (what curses shows as blanks stays blank).
std::string LastWords(const ScreenModel& screen) {
  constexpr int kDialogueRows = 22;
  std::vector<std::string> rows;
  for (int row = 1; row <= kDialogueRows; ++row) {
    std::string text = screen.RowText(row);
    for (char& c : text) {
      const unsigned char byte = static_cast<unsigned char>(c);
      if (byte < 32 || byte > 126) c = ' ';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    rows.push_back(text);
  }
  size_t first = 0;
  while (first < rows.size() && rows[first].empty()) ++first;
  size_t last = rows.size();
  while (last > first && rows[last - 1].empty()) --last;
  std::string words;
  for (size_t i = first; i < last; ++i) words += rows[i] + "\n";
  return words;
}

// Writes `text` to a terminal, waiting a moment at most for room.
void WriteToTerminal(int fd, std::string_view text) {
  while (!text.empty()) {
    struct pollfd room = {fd, POLLOUT, 0};
    if (::poll(&room, 1, 1000) != 1 || (room.revents & POLLOUT) == 0) return;
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace

void SysopSide::UseTerminal(std::unique_ptr<LocalTerminal> terminal) {
  terminal_ = std::move(terminal);
}

void SysopSide::UseRemote(RemoteSysop* remote) { remote_ = remote; }

int SysopSide::TerminalInputDescriptor() {
  return terminal_ ? terminal_->InputDescriptor() : -1;
}

void SysopSide::Write(std::string_view text) {
  const int bells = screen_.Write(text);
  if (terminal_) {
    for (int i = 0; i < bells; ++i) terminal_->Beep();
  }
  if (remote_) remote_->Ring(bells);
}

void SysopSide::Show() {
  if (terminal_) terminal_->Render(screen_);
  if (remote_) remote_->Publish();
}

std::optional<LocalKey> SysopSide::ReadKey() {
  if (!held_keys_.empty()) {
    const LocalKey key = held_keys_.front();
    held_keys_.pop_front();
    // The F5 that stopped the output is the door's now.
    if (held_keys_.empty()) interrupted_ = false;
    return Handed(key);
  }
  std::optional<LocalKey> key = ReadDeviceKey();
  return key ? Handed(*key) : key;
}

void SysopSide::TakeKeys() {
  while (!interrupted_) {
    std::optional<LocalKey> key = ReadDeviceKey();
    if (!key) return;
    if (key->scan_code == kScanF5) {
      held_keys_.assign(1, *key);
      interrupted_ = true;
    } else if (held_keys_.size() < kHeldKeys) {
      held_keys_.push_back(*key);
    }
  }
}

bool SysopSide::HasKeys() {
  return !held_keys_.empty() || (remote_ && remote_->HasKeys());
}

SysopSide::Watched SysopSide::AddTo(WatchList& watched) {
  Watched sysop;
  if (terminal_) sysop.keys = watched.Add(terminal_->InputDescriptor(), POLLIN);
  if (remote_) sysop.remote = watched.Add(remote_->WaitDescriptor(), POLLIN);
  return sysop;
}

void SysopSide::Serve(const WatchList& watched, Watched sysop) {
  if (watched.Woke(sysop.remote) != 0) remote_->Serve();
  if (watched.Woke(sysop.keys) & (POLLHUP | POLLERR | POLLNVAL)) {
    // The sysop's terminal went away: stop listening to it.
    terminal_->Restore();
    terminal_.reset();
    terminal_gone_ = true;
  }
}

void SysopSide::Close(bool local_mode) {
  if (terminal_) {
    terminal_->Render(screen_);
    terminal_->Restore();
    // The restore takes the door's screen away; the sysop at a local
    // visit finds its last words ("farewell", "Sysop Interrupt...") again
    // on the terminal's own screen, at once, with no pause holding the
    // node.
    if (local_mode) WriteToTerminal(STDOUT_FILENO, LastWords(screen_));
    terminal_.reset();
  }
  if (remote_) {
    // The remote sysop sees the visit's last words; then it is its
    // owner's to close.
    remote_->Publish();
    remote_->Drain(500);
    remote_ = nullptr;
  }
}

LocalKey SysopSide::Handed(LocalKey key) {
  if (key.scan_code == kScanF5) ended_visit_ = true;
  return key;
}

std::optional<LocalKey> SysopSide::ReadDeviceKey() {
  if (terminal_) {
    if (std::optional<LocalKey> key = terminal_->ReadKey()) return key;
  }
  return remote_ ? remote_->ReadKey() : std::nullopt;
}

}  // namespace zantivo
