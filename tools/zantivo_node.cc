// zantivo-node: the board starts this in the door's place. It reads the
// drop file the board wrote, prepares the node's folder (pkr.cfg, the
// caller file, and pkr.dat linked to the one shared ledger) and becomes
// the door there.
//
//   zantivo-node DROPFILE|FOLDER [DOOR_HOME]
//
// DOOR_HOME (default $ZANTIVO_HOME, else the current folder) holds the
// shared pkr.dat and one folder per node, nodeN. Problems get one line on
// standard error and exit code 0, like the door's own.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "tools/drop_file.h"

namespace fs = std::filesystem;

namespace {

int Stop(const std::string& why) {
  std::fprintf(stderr, "zantivo-node: %s\n", why.c_str());
  return 0;
}

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    return Stop("usage: zantivo-node DROPFILE|FOLDER [DOOR_HOME]");
  }
  std::string drop = argv[1];
  std::error_code failed;
  if (fs::is_directory(drop, failed)) {
    std::optional<std::string> found = zantivo::FindDropFile(drop);
    if (!found) return Stop("no drop file in " + drop);
    drop = *found;
  }
  std::string error;
  std::optional<zantivo::DropInfo> info = zantivo::ReadDropFile(drop, &error);
  if (!info) return Stop(error);

  const char* home_setting = std::getenv("ZANTIVO_HOME");
  const fs::path home = fs::absolute(
      argc == 3 ? argv[2] : (home_setting ? home_setting : "."), failed);
  const fs::path node = home / ("node" + std::to_string(info->node));
  fs::create_directories(node, failed);
  if (failed) return Stop("cannot make " + node.string() + ": " + failed.message());
  if (!WriteText(node / "caller.txt", zantivo::CallerFileLine(*info)) ||
      !WriteText(node / "pkr.cfg", zantivo::NodeConfig(*info))) {
    return Stop("cannot write the node's files in " + node.string());
  }
  // Every node plays against the one ledger.
  const fs::path ledger = node / "pkr.dat";
  if (!fs::exists(fs::symlink_status(ledger, failed))) {
    fs::create_symlink("../pkr.dat", ledger, failed);
    if (failed) return Stop("cannot link " + ledger.string() + ": " + failed.message());
  }

  // The sysop's own choice of line wins over the drop file's.
  const char* line_setting = std::getenv("ZANTIVO_LINE");
  const std::string line =
      line_setting ? line_setting
                   : zantivo::ChooseLine(*info, zantivo::IsOpenSocket);
  const char* door_setting = std::getenv("ZANTIVO_DOOR");
  const std::string door =
      door_setting ? door_setting : zantivo::ProgramFolder() + "/zantivo";
  return Stop(zantivo::ExecInFolder(node.string(), door, line));
}
