#include "launcher/rlogin_serve.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "launcher/boards_file.h"
#include "launcher/rlogin_admission.h"
#include "launcher/service_launch.h"
#include "platform/clock.h"
#include "platform/line/cannot_start.h"
#include "platform/line/rlogin_protocol.h"
#include "platform/log/sysop_log_posix.h"
#include "platform/process/node_lock.h"

namespace zantivo {
namespace {

// How long a caller has to send the whole opening: clients send it at
// once on connecting, and a connection that does not is closed.
constexpr int64_t kOpeningMilliseconds = 5000;

// How long a launcher waits for others counting places to finish: each
// holds the count only while it lists the node folders and takes a node's
// lock, a moment even with many callers at once.
constexpr int64_t kCountWaitMilliseconds = 10000;

// The address of the peer on standard input, as inet_ntop writes it, or
// nothing when it has none (not an IP socket).
std::optional<std::string> PeerAddress() {
  struct sockaddr_storage address = {};
  socklen_t size = sizeof address;
  if (::getpeername(0, reinterpret_cast<struct sockaddr*>(&address), &size) != 0) {
    return std::nullopt;
  }
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const struct sockaddr_in*>(&address);
    if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text)) return text;
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const struct sockaddr_in6*>(&address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text)) return text;
  }
  return std::nullopt;
}

// Reads the opening from standard input a byte at a time, so nothing past
// it is taken from the door; nothing, with the reason, when the peer
// sends something else, closes or is too slow.
std::optional<RLoginOpening> ReadOpening(Status* status) {
  RLoginOpeningReader reader;
  const int64_t deadline = MonotonicMilliseconds() + kOpeningMilliseconds;
  for (;;) {
    const int left = MillisecondsUntil(deadline);
    if (left == 0) {
      *status = Status::Invalid("", "no whole RLogin opening within " +
                                        std::to_string(kOpeningMilliseconds / 1000) +
                                        " s");
      return std::nullopt;
    }
    struct pollfd wanted = {0, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, left);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      *status = Status::PosixError("cannot wait for the opening", errno);
      return std::nullopt;
    }
    if (ready == 0) continue;
    uint8_t byte;
    const ssize_t n = ::read(0, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *status = Status::Invalid("", "the connection closed during the RLogin opening");
      return std::nullopt;
    }
    switch (reader.Take(byte)) {
      case RLoginOpeningReader::State::kMore:
        break;
      case RLoginOpeningReader::State::kDone:
        return reader.opening();
      case RLoginOpeningReader::State::kBad:
        *status = Status::Invalid("", reader.why());
        return std::nullopt;
    }
  }
}

// Holds the right to count places and take one: launchers of one boards
// file take it in turn (an flock on the file itself), so two callers
// never both take the last place.
class CountLock {
 public:
  explicit CountLock(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)),
        open_error_(errno) {}
  ~CountLock() { Release(); }
  Status Take() {
    if (fd_ < 0) {
      return Status::PosixError("cannot open " + path_ + " to count places",
                                open_error_);
    }
    const int64_t deadline = MonotonicMilliseconds() + kCountWaitMilliseconds;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        return Status::PosixError("cannot lock " + path_ + " to count places",
                                  errno);
      }
      if (MonotonicMilliseconds() >= deadline) {
        return Status::Invalid("", "other launchers held the count of places for " +
                                       std::to_string(kCountWaitMilliseconds / 1000) +
                                       " s");
      }
      // The holder counts and takes a node in a moment: a short sleep, not
      // a blocking flock, so a launcher stopped while holding it cannot
      // hold the others without a limit.
      ::poll(nullptr, 0, 5);
    }
    return Status();
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_;
  int open_error_;
};

// The note a --serve rlogin door leaves in its node lock.
std::string RLoginNote(const std::string& tag) { return "rlogin board=" + tag; }

// The live RLogin doors in `folder`: of each board's tag, how many.
void CountLiveDoors(const std::string& folder, std::map<std::string, int>* on_board,
                    int* in_all) {
  DIR* listing = ::opendir(folder.c_str());
  if (!listing) return;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with("node") || name.size() == 4) continue;
    const std::string node = folder + "/" + std::string(name);
    if (!NodeIsLive(node)) continue;
    const std::optional<NodeLockHolder> holder = ReadNodeLockHolder(node);
    if (!holder || !holder->note.starts_with("rlogin board=")) continue;
    ++(*on_board)[holder->note.substr(13)];
    ++*in_all;
  }
  ::closedir(listing);
}

// A caller the boards file admits: his opening and what it admitted.
struct AdmittedCall {
  RLoginOpening opening;
  Admission admission;
};

// Reads the opening of the caller at `peer` and judges it against `file`;
// nothing, with the reason for the log, when refused.
std::optional<AdmittedCall> AdmitCall(const BoardsFile& file,
                                      const std::string& peer, Status* status) {
  std::optional<RLoginOpening> opening = ReadOpening(status);
  if (!opening) return std::nullopt;
  AdmittedCall call{*opening, Admit(file, *opening, peer)};
  if (!call.admission.admitted) {
    *status = Status::Invalid("", call.admission.why);
    return std::nullopt;
  }
  return call;
}

// Takes the count lock and counts the live doors of every board of `file`:
// ok when `board` has a place left, the lock then held until the door has
// its node; otherwise why not.
Status FindPlace(const BoardsFile& file, const BoardEntry& board,
                 CountLock& count) {
  if (Status status = count.Take(); !status.ok()) return status;
  std::map<std::string, int> on_board;
  int in_all = 0;
  std::set<std::string> folders;
  for (const BoardEntry& each : file.boards) folders.insert(each.folder);
  for (const std::string& folder : folders) CountLiveDoors(folder, &on_board, &in_all);
  const std::string full = NoPlaceWhy(file, board, on_board[board.tag], in_all);
  return full.empty() ? Status() : Status::Invalid("", full);
}

// The league's bulletin and boards file, for a door that keeps it.
std::vector<std::pair<std::string, std::string>> LeagueEnvironment(
    const BoardsFile& file, const std::string& boards_path) {
  if (file.league_bulletin.empty()) return {};
  return {{"ZANTIVO_BULLETIN", file.league_bulletin},
          {"ZANTIVO_LEAGUE", boards_path}};
}

}  // namespace

int ServeRLogin(const std::string& boards_given, const ServeSettings& settings) {
  const std::string boards_path = Absolute(boards_given);
  const bool log_set = settings.log_setting && *settings.log_setting;
  PosixSysopLog early({.program = "zantivo-node",
                       .path = log_set ? settings.log_setting : "", .node = ""});
  early.SetCallerDescriptors({0, 1});
  Status status;
  std::vector<std::string> warnings;
  const std::optional<BoardsFile> file =
      LoadBoardsFile(boards_path, &status, &warnings);
  if (!file) {
    early.Write("serve refused: " + status.ToString());
    TellCaller(std::string(1, '\0'));
    SayCannotStart(1);
    return 1;
  }
  const std::string server_log = log_set ? settings.log_setting : file->log_path;
  PosixSysopLog log({.program = "zantivo-node", .path = server_log, .node = ""});
  log.SetCallerDescriptors({0, 1});
  for (const std::string& warning : warnings) log.Write("warning: " + warning);

  const std::optional<std::string> peer = PeerAddress();
  if (!peer) {
    log.Write("serve refused: standard input is no TCP connection: --serve "
              "rlogin takes the caller's connection there (inetd, systemd "
              "Accept=yes)");
    SayCannotStart(1);
    return 1;
  }
  const std::string from = "rlogin call from " + *peer + " refused: ";
  const std::optional<AdmittedCall> call = AdmitCall(*file, *peer, &status);
  if (!call) {
    log.Write(from + status.ToString());
    TellCaller(std::string(1, '\0') + kRefusedLine);
    return 1;
  }
  const Admission& admission = call->admission;
  const BoardEntry& board = *admission.board;
  log.SetCaller(admission.name);

  CountLock count(boards_path);
  if (status = FindPlace(*file, board, count); !status.ok()) {
    log.Write(from + status.ToString());
    TellCaller(std::string(1, '\0') + kFullLine);
    return 1;
  }
  log.Note("rlogin call from " + *peer + ": board " + board.tag + ", door " +
           admission.door_code + ", terminal " +
           SplitTerminal(call->opening.terminal).type);
  StartDoor(
      settings, board.folder, LogPath(settings, board.folder), admission.name,
      "rlogin", RLoginNote(board.tag), LeagueEnvironment(*file, boards_path),
      // The node counts as taken now: the next launcher may count.
      [&] { count.Release(); },
      [] {
        // Accepted; then the urgent byte asks the client for its window
        // records.
        TellCaller(std::string(1, '\0'));
        ::send(1, &kWindowRequest, 1, MSG_OOB);
      });
  // The door did not start (a second NUL, if the first went, shows as
  // nothing).
  TellCaller(std::string(1, '\0'));
  SayCannotStart(1);
  return 1;
}

}  // namespace zantivo
