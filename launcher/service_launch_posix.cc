#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "launcher/drop_file.h"
#include "launcher/service_launch.h"
#include "platform/files/file_system_posix.h"
#include "platform/log/sysop_log_posix.h"
#include "platform/process/node_lock.h"
#include "platform/process/process.h"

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

// Takes the lowest node folder of `home` no live door holds, making it
// when missing; its lock stays held (on a descriptor the door inherits).
// Nothing, with the reason in `status`, when none can be had.
std::optional<Node> TakeLowestFreeNode(const std::string& home,
                                       const std::string& note,
                                       Status* status) {
  for (int n = 1; n <= kMaxNodes; ++n) {
    Node node{n, home + "/node" + std::to_string(n)};
    if (::mkdir(node.folder.c_str(), 0755) != 0 && errno != EEXIST) {
      *status = Status::PosixError("cannot make " + node.folder, errno);
      return std::nullopt;
    }
    bool busy = false;
    if (TakeNodeLock(node.folder, note, &busy, status) >= 0) return node;
    if (!busy) return std::nullopt;
  }
  *status = Status::Invalid("", "all " + std::to_string(kMaxNodes) +
                                    " nodes of " + home + " are in play");
  return std::nullopt;
}

Status PutFile(const std::string& path, const std::string& text) {
  const Status status = PosixFileSystem().Replace(path, text);
  if (status.ok()) return status;
  // The step is the launcher's business; the sysop is told the file.
  const std::string context = "cannot write " + path;
  return status.error() != 0 ? Status::PosixError(context, status.error())
                             : Status::Invalid(context, status.ToString());
}

// Writes the caller file and pkr.cfg for a remote caller named `name`,
// and links pkr.dat to the home's ledger unless the node has its own.
Status WriteNodeFiles(const Node& node, const std::string& name) {
  DropInfo info;
  info.full_name = name;
  info.minutes = kServiceMinutes;
  info.node = node.number;
  Status status =
      PutFile(node.folder + "/" + kNodeCallerFile, CallerFileLine(info));
  if (status.ok()) status = PutFile(node.folder + "/pkr.cfg", NodeConfig(info));
  if (!status.ok()) return status;
  const std::string link = node.folder + "/pkr.dat";
  if (::symlink("../pkr.dat", link.c_str()) != 0 && errno != EEXIST) {
    return Status::PosixError("cannot link " + link, errno);
  }
  return Status();
}

}  // namespace

void TellCaller(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

std::string Absolute(const std::string& path) {
  std::error_code failed;
  std::string absolute = fs::absolute(path, failed).lexically_normal().string();
  if (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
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
              const std::function<void()>& held,
              const std::function<void()>& ready) {
  PosixSysopLog log({.program = "zantivo-node", .path = log_path, .node = ""});
  log.SetCallerDescriptors({0, 1});
  log.SetCaller(name);
  Status status;
  const std::optional<Node> node = TakeLowestFreeNode(home, note, &status);
  if (!node) {
    log.Write("serve refused: " + status.ToString());
    return 1;
  }
  if (held) held();
  PosixSysopLog node_log({.program = "zantivo-node", .path = log_path,
                          .node = std::to_string(node->number)});
  node_log.SetCallerDescriptors({0, 1});
  node_log.SetCaller(name);
  if (status = WriteNodeFiles(*node, name); !status.ok()) {
    node_log.Write("serve refused: " + status.ToString());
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
  if (ready) ready();
  node_log.Write(ExecInFolder(node->folder, door, environment));
  return 1;
}

}  // namespace zantivo
