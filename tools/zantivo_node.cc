// zantivo-node: the board starts this in the door's place. It reads the
// drop file the board wrote, prepares the node's folder (pkr.cfg, the
// caller file, and pkr.dat linked to the one shared ledger) and becomes
// the door there.
//
//   zantivo-node [--local] DROPFILE|FOLDER [DOOR_HOME]
//   zantivo-node --check [--report FILE] [--hold] [--local] DROPFILE|FOLDER [DOOR_HOME]
//   zantivo-node --serve telnet DOOR_HOME | --serve rlogin [BOARDS_FILE]
//
// DOOR_HOME (default $ZANTIVO_HOME, else the current folder) holds the
// shared pkr.dat and one folder per node, nodeN. A launch that cannot work
// starts no door: its reason goes to the sysop's log (ZANTIVO_LOG, else
// DOOR_HOME/zantivo.log) and to standard error unless that is the caller's
// line, and the exit code is 1, so the board knows the door never ran.
// --check only reports what a launch would do, and exits 1 when it would
// not work.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/posix_file_system.h"
#include "platform/log/sysop_log_posix.h"
#include "platform/process/process.h"
#include "tools/door_server.h"
#include "tools/drop_file.h"
#include "tools/launch_plan.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: zantivo-node [--check [--report FILE] [--hold]] [--local] "
    "DROPFILE|FOLDER [DOOR_HOME]";

// How long --hold keeps the report on the caller's screen at most, so a
// caller who walks away does not hold the node.
constexpr int kHoldSeconds = 120;

struct Arguments {
  zantivo::LaunchRequest request;
  bool check = false;
  bool hold = false;
  std::string report;  // --report FILE
};

// Nothing when the command line is not the launcher's.
std::optional<Arguments> Parse(int argc, char** argv) {
  Arguments parsed;
  std::vector<std::string> places;
  bool report_given = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--check") {
      parsed.check = true;
    } else if (argument == "--local") {
      parsed.request.local = true;
    } else if (argument == "--hold") {
      parsed.hold = true;
    } else if (argument == "--report") {
      if (++i == argc || argv[i][0] == '\0') return std::nullopt;
      parsed.report = argv[i];
      report_given = true;
    } else if (argument.starts_with("--")) {
      return std::nullopt;
    } else {
      places.emplace_back(argument);
    }
  }
  if (places.empty() || places.size() > 2) return std::nullopt;
  if ((parsed.hold || report_given) && !parsed.check) return std::nullopt;
  parsed.request.drop = places[0];
  if (places.size() == 2) parsed.request.home = places[1];
  return parsed;
}

const char* Setting(const char* name) { return std::getenv(name); }

zantivo::LaunchSystem ThisSystem() {
  return {.kind_of = zantivo::KindOfDescriptor,
          .seconds_since_written = zantivo::SecondsSinceWritten,
          .is_runnable = zantivo::IsRunnable,
          .is_writable_folder = zantivo::IsWritableFolder,
          .program_folder = zantivo::ProgramFolder};
}

// Puts `text` at `path` as a new file, durably, renamed into place from
// the same folder: a link planted at `path` is replaced, never followed,
// and a reader sees the old file or the new one. Says why not in `error`.
bool PutFile(const std::string& path, const std::string& text,
             std::string* error) {
  const zantivo::FileStatus status =
      zantivo::PosixFileSystem().Replace(path, text);
  if (status.ok()) return true;
  const std::string why =
      status.error() != 0 ? std::strerror(status.error()) : status.ToString();
  switch (status.call()) {
    case zantivo::FileCall::kOpen: {
      std::string folder = fs::path(path).parent_path().string();
      *error = "cannot make a file in " + (folder.empty() ? "." : folder) +
               ": " + why;
      break;
    }
    case zantivo::FileCall::kRename:
      *error = "cannot replace " + path + ": " + why;
      break;
    default:
      *error = "cannot write " + path + ": " + why;
      break;
  }
  return false;
}

int Check(const Arguments& arguments, const zantivo::LaunchPlan& plan) {
  const std::string report = zantivo::DescribePlan(plan);
  std::fputs(report.c_str(), stdout);
  int code = plan.Works() ? 0 : 1;
  std::string error;
  if (!arguments.report.empty() &&
      !PutFile(arguments.report, report, &error)) {
    std::fprintf(stderr, "zantivo-node: %s\n", error.c_str());
    code = 1;
  }
  if (arguments.hold) {
    std::fputs("Press Enter to go on.\n", stdout);
    std::fflush(stdout);
    zantivo::WaitForLineEnd(0, kHoldSeconds);
  }
  return code;
}

// Carries out what the plan says the node's folder needs; says why not in
// `error`.
bool PrepareNode(const zantivo::LaunchPlan& plan, std::string* error) {
  std::error_code failed;
  fs::create_directories(plan.node_folder, failed);
  if (failed) {
    *error = "cannot make " + plan.node_folder + ": " + failed.message();
    return false;
  }
  for (const zantivo::NodeFile& file : plan.node_files) {
    if (!PutFile(file.path, file.text, error)) return false;
  }
  if (!plan.ledger_link.empty()) {
    // Two launches racing to make the link both succeed.
    fs::create_symlink(zantivo::kSharedLedgerLink, plan.ledger_link, failed);
    if (failed && failed != std::errc::file_exists) {
      *error = "cannot link " + plan.ledger_link + ": " + failed.message();
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--serve") {
    return zantivo::Serve(std::vector<std::string>(argv + 2, argv + argc),
                          {.log_setting = Setting("ZANTIVO_LOG"),
                           .door_setting = Setting("ZANTIVO_DOOR")});
  }
  const std::optional<Arguments> arguments = Parse(argc, argv);
  if (!arguments) {
    // The sysop's own command line is wrong: whoever runs it is told, on
    // standard error, whatever that is.
    const char* path = Setting("ZANTIVO_LOG");
    zantivo::PosixSysopLog log(
        {.program = "zantivo-node", .path = path ? path : "", .node = ""});
    log.Write(kUsage);
    return 1;
  }
  zantivo::LaunchRequest request = arguments->request;
  request.home_setting = Setting("ZANTIVO_HOME");
  request.line_setting = Setting("ZANTIVO_LINE");
  request.door_setting = Setting("ZANTIVO_DOOR");
  request.age_setting = Setting("ZANTIVO_DROP_AGE");
  request.log_setting = Setting("ZANTIVO_LOG");
  const zantivo::LaunchPlan plan = zantivo::PlanLaunch(request, ThisSystem());
  if (arguments->check) return Check(*arguments, plan);

  zantivo::PosixSysopLog log(
      {.program = "zantivo-node", .path = plan.log_path, .node = plan.node});
  log.SetCallerDescriptors(plan.caller_descriptors);
  if (plan.info) log.SetCaller(plan.info->full_name);
  if (!plan.failure.empty()) {
    log.Write("launch refused: " + plan.failure);
    return 1;
  }
  if (!plan.problems.empty()) {
    for (const std::string& problem : plan.problems) {
      log.Write("launch refused: " + problem);
    }
    return 1;
  }
  std::string error;
  if (!PrepareNode(plan, &error)) {
    log.Write(error);
    return 1;
  }
  log.Note("launch: " + plan.drop_path + ", node " + plan.node + ", line " +
           plan.line + ", door " + plan.door);
  error = zantivo::ExecInFolder(plan.node_folder, plan.door,
                                plan.door_environment);
  log.Write(error);
  return 1;
}
