#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "door/door_config.h"
#include "platform/clock.h"
#include "platform/line/rlogin_protocol.h"
#include "platform/files/posix_file_system.h"
#include "platform/files/text_file.h"
#include "platform/log/sysop_log_posix.h"
#include "platform/process/node_lock.h"
#include "platform/process/process.h"
#include "tools/boards_file.h"
#include "tools/door_server.h"
#include "tools/drop_file.h"
#include "tools/rlogin_admission.h"

namespace fs = std::filesystem;

namespace zantivo {
namespace {

// More nodes than any machine serves at once: a bound on the search.
constexpr int kMaxNodes = 9999;

// A node folder this launcher holds the lock of.
struct Node {
  int number = 0;
  std::string folder;
};

std::string Absolute(const std::string& path) {
  std::error_code failed;
  std::string absolute = fs::absolute(path, failed).lexically_normal().string();
  if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

// Takes the lowest node folder of `home` no live door holds, making it
// when missing; its lock stays held (on a descriptor the door inherits).
// Nothing, with the reason in `why`, when none can be had.
std::optional<Node> TakeLowestFreeNode(const std::string& home,
                                       const std::string& note,
                                       std::string* why) {
  for (int n = 1; n <= kMaxNodes; ++n) {
    Node node{n, home + "/node" + std::to_string(n)};
    if (::mkdir(node.folder.c_str(), 0755) != 0 && errno != EEXIST) {
      *why = "cannot make " + node.folder + ": " + ::strerror(errno);
      return std::nullopt;
    }
    bool busy = false;
    if (TakeNodeLock(node.folder, note, &busy, why) >= 0) return node;
    if (!busy) return std::nullopt;
  }
  *why = "all " + std::to_string(kMaxNodes) + " nodes of " + home + " are in play";
  return std::nullopt;
}

bool PutFile(const std::string& path, const std::string& text, std::string* why) {
  const FileStatus status = PosixFileSystem().Replace(path, text);
  if (status.ok()) return true;
  *why = "cannot write " + path + ": " +
         (status.error() != 0 ? std::string(::strerror(status.error()))
                              : status.ToString());
  return false;
}

// Writes the caller file and pkr.cfg for a remote caller named `name`,
// and links pkr.dat to the home's ledger unless the node has its own.
bool WriteNodeFiles(const Node& node, const std::string& name, std::string* why) {
  DropInfo info;
  info.full_name = name;
  info.minutes = kServiceMinutes;
  info.node = node.number;
  if (!PutFile(node.folder + "/" + kNodeCallerFile, CallerFileLine(info), why) ||
      !PutFile(node.folder + "/pkr.cfg", NodeConfig(info), why)) {
    return false;
  }
  const std::string link = node.folder + "/pkr.dat";
  if (::symlink("../pkr.dat", link.c_str()) != 0 && errno != EEXIST) {
    *why = "cannot link " + link + ": " + ::strerror(errno);
    return false;
  }
  return true;
}

// The guest's name from `home`/guest.txt (a caller file), or the default
// guest when there is none.
std::optional<std::string> GuestName(const std::string& home, std::string* why) {
  const std::string path = home + "/guest.txt";
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return kDefaultGuestName;
  const std::optional<std::string> text = ReadFileStart(path, 4096, why);
  if (!text) return std::nullopt;
  const std::string name = ParseCallerInfo(*text).CallerName;
  if (name.empty()) {
    *why = path + " names no caller in columns 15-39";
    return std::nullopt;
  }
  return name;
}

std::string LogPath(const ServeSettings& settings, const std::string& home) {
  if (settings.log_setting && *settings.log_setting) return settings.log_setting;
  return home + "/zantivo.log";
}

// What every service mode does once it knows the door's home, the caller
// and the line: take a node, write its files, become the door there.
// `taken` runs once the node is the caller's and its files are written,
// just before the door starts.
int StartDoor(const ServeSettings& settings, const std::string& home,
              const std::string& log_path, const std::string& name,
              const std::string& line, const std::string& note,
              const std::vector<std::pair<std::string, std::string>>& extra,
              const std::function<void()>& taken = nullptr) {
  PosixSysopLog log({.program = "zantivo-node", .path = log_path, .node = ""});
  log.SetCallerDescriptors({0, 1});
  log.SetCaller(name);
  std::string why;
  const std::optional<Node> node = TakeLowestFreeNode(home, note, &why);
  if (!node) {
    log.Write("serve refused: " + why);
    return 1;
  }
  PosixSysopLog node_log({.program = "zantivo-node", .path = log_path,
                          .node = std::to_string(node->number)});
  node_log.SetCallerDescriptors({0, 1});
  node_log.SetCaller(name);
  if (!WriteNodeFiles(*node, name, &why)) {
    node_log.Write("serve refused: " + why);
    return 1;
  }
  const std::string door = settings.door_setting && *settings.door_setting
                               ? settings.door_setting
                               : ProgramFolder() + "/zantivo";
  std::vector<std::pair<std::string, std::string>> environment = {
      {"ZANTIVO_LINE", line},
      {"ZANTIVO_LOG", log_path},
      {"ZANTIVO_NODE", std::to_string(node->number)}};
  environment.insert(environment.end(), extra.begin(), extra.end());
  node_log.Note("serve: " + line + " caller, node " +
                std::to_string(node->number) + " in " + home + ", door " + door);
  if (taken) taken();
  node_log.Write(ExecInFolder(node->folder, door, environment));
  return 1;
}

int ServeTelnet(const std::string& home_given, const ServeSettings& settings) {
  const std::string home = Absolute(home_given);
  const std::string log_path = LogPath(settings, home);
  PosixSysopLog log({.program = "zantivo-node", .path = log_path, .node = ""});
  log.SetCallerDescriptors({0, 1});
  struct stat info;
  if (::stat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    log.Write("serve refused: the door home " + home + " is not a folder");
    return 1;
  }
  if (!IsOpenSocket(0)) {
    log.Write("serve refused: standard input is no socket: --serve telnet "
              "takes the caller's connection there (inetd, systemd Accept=yes)");
    return 1;
  }
  std::string why;
  const std::optional<std::string> name = GuestName(home, &why);
  if (!name) {
    log.Write("serve refused: " + why);
    return 1;
  }
  return StartDoor(settings, home, log_path, *name, "telnet", "telnet", {});
}

// How long a caller has to send the whole opening: clients send it at
// once on connecting, and a connection that does not is closed.
constexpr int64_t kOpeningMilliseconds = 5000;

// How long a launcher waits for others counting places to finish (each
// holds the count for a moment only).
constexpr int64_t kCountWaitMilliseconds = 5000;

// Writes `bytes` to the caller, as far as the connection takes them.
void Tell(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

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
std::optional<RLoginOpening> ReadOpening(std::string* why) {
  RLoginOpeningReader reader;
  const int64_t deadline = MonotonicMilliseconds() + kOpeningMilliseconds;
  for (;;) {
    const int64_t left = deadline - MonotonicMilliseconds();
    if (left <= 0) {
      *why = "no whole RLogin opening within " +
             std::to_string(kOpeningMilliseconds / 1000) + " s";
      return std::nullopt;
    }
    struct pollfd wanted = {0, POLLIN, 0};
    const int ready = ::poll(&wanted, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      *why = std::string("cannot wait for the opening: ") + ::strerror(errno);
      return std::nullopt;
    }
    if (ready == 0) continue;
    uint8_t byte;
    const ssize_t n = ::read(0, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *why = "the connection closed during the RLogin opening";
      return std::nullopt;
    }
    switch (reader.Take(byte)) {
      case RLoginOpeningReader::State::kMore:
        break;
      case RLoginOpeningReader::State::kDone:
        return reader.opening();
      case RLoginOpeningReader::State::kBad:
        *why = reader.why();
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
  bool Take(std::string* why) {
    if (fd_ < 0) {
      *why = "cannot open " + path_ + " to count places: " + ::strerror(open_error_);
      return false;
    }
    const int64_t deadline = MonotonicMilliseconds() + kCountWaitMilliseconds;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        *why = "cannot lock " + path_ + " to count places: " + ::strerror(errno);
        return false;
      }
      if (MonotonicMilliseconds() >= deadline) {
        *why = "other launchers held the count of places for " +
               std::to_string(kCountWaitMilliseconds / 1000) + " s";
        return false;
      }
      // The holder counts and takes a node in a moment: a short sleep, not
      // a blocking flock, so a launcher stopped while holding it cannot
      // hold the others without a limit.
      ::poll(nullptr, 0, 5);
    }
    return true;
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

int ServeRLogin(const std::string& boards_given, const ServeSettings& settings) {
  const std::string boards_path = Absolute(boards_given);
  const bool log_set = settings.log_setting && *settings.log_setting;
  PosixSysopLog early({.program = "zantivo-node",
                       .path = log_set ? settings.log_setting : "", .node = ""});
  early.SetCallerDescriptors({0, 1});
  std::string error;
  std::vector<std::string> warnings;
  const std::optional<BoardsFile> file = LoadBoardsFile(boards_path, &error, &warnings);
  if (!file) {
    early.Write("serve refused: " + error);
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
    return 1;
  }
  const std::string from = "rlogin call from " + *peer + " refused: ";
  std::string why;
  const std::optional<RLoginOpening> opening = ReadOpening(&why);
  if (!opening) {
    log.Write(from + why);
    Tell(std::string(1, '\0') + kRefusedLine);
    return 1;
  }
  const Admission admission = Admit(*file, *opening, *peer);
  if (!admission.admitted) {
    log.Write(from + admission.why);
    Tell(std::string(1, '\0') + kRefusedLine);
    return 1;
  }
  const BoardEntry& board = *admission.board;
  log.SetCaller(admission.name);

  CountLock count(boards_path);
  if (!count.Take(&why)) {
    log.Write(from + why);
    Tell(std::string(1, '\0') + kFullLine);
    return 1;
  }
  std::map<std::string, int> on_board;
  int in_all = 0;
  std::set<std::string> folders;
  for (const BoardEntry& each : file->boards) folders.insert(each.folder);
  for (const std::string& folder : folders) CountLiveDoors(folder, &on_board, &in_all);
  if (const std::string full = NoPlaceWhy(*file, board, on_board[board.tag], in_all);
      !full.empty()) {
    log.Write(from + full);
    Tell(std::string(1, '\0') + kFullLine);
    return 1;
  }
  log.Note("rlogin call from " + *peer + ": board " + board.tag + ", door " +
           admission.door_code + ", terminal " + SplitTerminal(opening->terminal).type);

  std::vector<std::pair<std::string, std::string>> extra;
  if (!file->league_bulletin.empty()) {
    extra = {{"ZANTIVO_BULLETIN", file->league_bulletin},
             {"ZANTIVO_LEAGUE", boards_path}};
  }
  return StartDoor(settings, board.folder, LogPath(settings, board.folder),
                   admission.name, "rlogin", RLoginNote(board.tag), extra, [&] {
                     // The node is held now: the next launcher may count.
                     count.Release();
                     // Accepted; then the urgent byte asks the client for
                     // its window records.
                     Tell(std::string(1, '\0'));
                     ::send(1, &kWindowRequest, 1, MSG_OOB);
                   });
}

}  // namespace

int Serve(const std::vector<std::string>& arguments,
          const ServeSettings& settings) {
  const std::string mode = arguments.empty() ? "" : arguments[0];
  // Where a refusal is told before a home is known.
  const std::string early_log =
      settings.log_setting ? settings.log_setting
      : mode == "telnet" && arguments.size() == 2
          ? Absolute(arguments[1]) + "/zantivo.log"
          : "";
  PosixSysopLog log({.program = "zantivo-node", .path = early_log, .node = ""});
  log.SetCallerDescriptors({0, 1});
  if (::geteuid() == 0) {
    log.Write("serve refused: zantivo-node --serve runs doors for remote "
              "callers and never as root: run it as the door's own user");
    return 1;
  }
  if (mode == "telnet" && arguments.size() == 2) {
    return ServeTelnet(arguments[1], settings);
  }
  if (mode == "rlogin" && arguments.size() <= 2) {
    return ServeRLogin(arguments.size() == 2 ? arguments[1] : kDefaultBoardsFile,
                       settings);
  }
  log.Write("usage: zantivo-node --serve telnet DOOR_HOME | "
            "--serve rlogin [BOARDS_FILE]");
  return 1;
}

}  // namespace zantivo
