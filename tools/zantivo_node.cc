// zantivo-node: the board starts this in the door's place. It reads the
// drop file the board wrote, prepares the node's folder (pkr.cfg, the
// caller file, and pkr.dat linked to the one shared ledger) and becomes
// the door there.
//
//   zantivo-node [--local] DROPFILE|FOLDER [DOOR_HOME]
//   zantivo-node --check [--local] DROPFILE|FOLDER [DOOR_HOME]
//
// DOOR_HOME (default $ZANTIVO_HOME, else the current folder) holds the
// shared pkr.dat and one folder per node, nodeN. Problems get one line on
// standard error and exit code 0, like the door's own. --check only
// reports what a launch would do, and exits 1 when it would not work.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "tools/drop_file.h"
#include "tools/launch_plan.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: zantivo-node [--check] [--local] DROPFILE|FOLDER [DOOR_HOME]";

int Stop(const std::string& why) {
  std::fprintf(stderr, "zantivo-node: %s\n", why.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  zantivo::LaunchRequest request;
  bool check = false;
  std::vector<std::string> places;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--check") {
      check = true;
    } else if (argument == "--local") {
      request.local = true;
    } else {
      places.emplace_back(argument);
    }
  }
  if (places.empty() || places.size() > 2) {
    if (check) {
      std::fprintf(stderr, "%s\n", kUsage);
      return 1;
    }
    return Stop(kUsage);
  }
  request.drop = places[0];
  if (places.size() == 2) request.home = places[1];
  request.home_setting = std::getenv("ZANTIVO_HOME");
  request.line_setting = std::getenv("ZANTIVO_LINE");
  request.door_setting = std::getenv("ZANTIVO_DOOR");

  const zantivo::LaunchPlan plan = zantivo::PlanLaunch(request);
  if (check) {
    std::fputs(zantivo::DescribePlan(plan).c_str(), stdout);
    return plan.failure.empty() && !plan.problem ? 0 : 1;
  }
  if (!plan.failure.empty()) return Stop(plan.failure);

  std::error_code failed;
  const fs::path node = plan.node_folder;
  fs::create_directories(node, failed);
  if (failed) return Stop("cannot make " + node.string() + ": " + failed.message());
  // New files renamed into place: a link planted in the node's folder is
  // replaced, never written through.
  std::string error;
  if (!zantivo::ReplaceFile((node / "caller.txt").string(),
                            zantivo::CallerFileLine(*plan.info), &error) ||
      !zantivo::ReplaceFile((node / "pkr.cfg").string(),
                            zantivo::NodeConfig(*plan.info), &error)) {
    return Stop(error);
  }
  // Every node plays against the one ledger. Whatever the sysop put there
  // instead is kept; two launches racing to make the link both succeed.
  const fs::path ledger = node / "pkr.dat";
  if (!fs::exists(fs::symlink_status(ledger, failed))) {
    fs::create_symlink("../pkr.dat", ledger, failed);
    if (failed && failed != std::errc::file_exists) {
      return Stop("cannot link " + ledger.string() + ": " + failed.message());
    }
  }
  return Stop(zantivo::ExecInFolder(node.string(), plan.door, plan.line));
}
