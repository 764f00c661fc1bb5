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
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/door_server.h"
#include "launcher/drop_file.h"
#include "launcher/launch_plan.h"
#include "launcher/launch_system.h"
#include "platform/files/file_system_posix.h"
#include "platform/line/cannot_start.h"
#include "platform/log/sysop_log_posix.h"
#include "platform/process/node_lock.h"
#include "platform/process/process.h"
#include "text/help_and_version.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: zantivo-node [--check [--report FILE] [--hold]] [--local] "
    "DROPFILE|FOLDER [DOOR_HOME]";

constexpr char kHelp[] =
    "usage: zantivo-node [--local] DROPFILE|FOLDER [DOOR_HOME]\n"
    "       zantivo-node --check [--report FILE] [--hold] [--local]\n"
    "                    DROPFILE|FOLDER [DOOR_HOME]\n"
    "       zantivo-node --serve telnet DOOR_HOME\n"
    "       zantivo-node --serve rlogin [BOARDS_FILE]\n"
    "       zantivo-node --help | --version\n"
    "Reads the drop file a board wrote (DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or\n"
    "CHAIN.TXT, or the one in FOLDER), writes the node's files in\n"
    "DOOR_HOME/nodeN and becomes the door there. DOOR_HOME (default\n"
    "$ZANTIVO_HOME, else the current folder) must exist. --check reports what\n"
    "a launch would do, and exits 1 when it would not work. --serve takes one\n"
    "caller's connection on standard input (inetd, systemd Accept=yes) into\n"
    "the lowest free node. See zantivo-node(1).\n";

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

// Puts `text` at `path` as a new file, durably, renamed into place from
// the same folder: a link planted at `path` is replaced, never followed,
// and a reader sees the old file or the new one. The sysop is told the
// file and what of it failed, not the step's own name.
zantivo::Status PutFile(const std::string& path, const std::string& text) {
  const zantivo::Status status = zantivo::PosixFileSystem().Replace(path, text);
  if (status.ok()) return status;
  std::string context;
  if (zantivo::FailedAt(status, zantivo::FileCall::kOpen)) {
    std::string folder = fs::path(path).parent_path().string();
    context = "cannot make a file in " + (folder.empty() ? "." : folder);
  } else if (zantivo::FailedAt(status, zantivo::FileCall::kRename)) {
    context = "cannot replace " + path;
  } else {
    context = "cannot write " + path;
  }
  return status.error() != 0
             ? zantivo::Status::PosixError(context, status.error())
             : zantivo::Status::Invalid(context, status.ToString());
}

int Check(const Arguments& arguments, const zantivo::LaunchPlan& plan) {
  const std::string report = zantivo::DescribePlan(plan);
  std::fputs(report.c_str(), stdout);
  int code = plan.Works() ? 0 : 1;
  if (!arguments.report.empty()) {
    if (const zantivo::Status put = PutFile(arguments.report, report);
        !put.ok()) {
      std::fprintf(stderr, "zantivo-node: %s\n", put.ToString().c_str());
      code = 1;
    }
  }
  if (arguments.hold) {
    std::fputs("Press Enter to go on.\n", stdout);
    std::fflush(stdout);
    zantivo::WaitForLineEnd(0, kHoldSeconds);
  }
  return code;
}

// Adds the plan's drop file to the home's record of files read, under the
// record's lock: of two launches reading one file at once, the second
// finds the first's line and is refused.
zantivo::Status KeepSeen(const zantivo::LaunchPlan& plan) {
  const std::string lock_path = plan.seen_record.path + ".lock";
  const int lock = ::open(lock_path.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (lock < 0) {
    return zantivo::Status::PosixError(
        "launch refused: cannot open " + lock_path, errno);
  }
  // Held only while a few lines are read and written.
  while (::flock(lock, LOCK_EX) != 0 && errno == EINTR) {
  }
  const std::optional<std::string> text =
      zantivo::PosixFileSystem().ReadTextStart(plan.seen_record.path, 1 << 20,
                                               nullptr);
  std::optional<long long> before;
  const std::string record = zantivo::AddToSeenRecord(
      text.value_or(""), *plan.drop_identity, plan.read_at, &before);
  zantivo::Status status;
  if (before) {
    status = zantivo::Status::Invalid(
        "", "launch refused: " + zantivo::SeenWhy(plan, plan.read_at - *before));
  } else if (const zantivo::Status put = PutFile(plan.seen_record.path, record);
             !put.ok()) {
    status = zantivo::Status::Invalid(
        "", "launch refused: " + put.ToString() +
                " (the record that a drop file seats one visit)");
  }
  ::close(lock);
  return status;
}

// Carries out what the plan says the node's folder needs.
zantivo::Status PrepareNode(const zantivo::LaunchPlan& plan) {
  // The home is there (the plan refuses one that is not); only the node's
  // own folder is made.
  std::error_code failed;
  fs::create_directory(plan.node_folder, failed);
  if (failed) {
    return zantivo::Status::PosixError("cannot make " + plan.node_folder,
                                       failed.value());
  }
  // The node's lock, held by the door it becomes (the descriptor stays
  // open across exec), so no second launch takes this folder while it
  // plays. The plan looked before; this is the look that cannot race.
  bool busy = false;
  zantivo::Status status;
  if (zantivo::TakeNodeLock(plan.node_folder, &busy, &status) < 0) {
    if (!busy) return status.Within("launch refused");
    const std::optional<zantivo::NodeLockHolder> holder =
        zantivo::ReadNodeLockHolder(plan.node_folder);
    return zantivo::Status::Invalid(
        "", "launch refused: " + zantivo::LiveDoorWhy(
                                     plan, holder ? std::to_string(holder->pid) : ""));
  }
  if (plan.drop_identity) {
    if (status = KeepSeen(plan); !status.ok()) return status;
  }
  for (const zantivo::NodeFile& file : plan.node_files) {
    if (status = PutFile(file.path, file.text); !status.ok()) return status;
  }
  if (!plan.ledger_link.empty()) {
    // Two launches racing to make the link both succeed.
    fs::create_symlink(zantivo::kSharedLedgerLink, plan.ledger_link, failed);
    if (failed && failed != std::errc::file_exists) {
      return zantivo::Status::PosixError("cannot link " + plan.ledger_link,
                                         failed.value());
    }
  }
  return zantivo::Status();
}

// Standard input is closed, a device or a file, as a board gives a door it
// hands no caller: standard output and error are then the board's.
bool NoCallerOnStandardInput() {
  const zantivo::DescriptorKind in = zantivo::KindOfDescriptor(0);
  return in == zantivo::DescriptorKind::kClosed ||
         in == zantivo::DescriptorKind::kDevice ||
         in == zantivo::DescriptorKind::kFile;
}

// The sysop's own command line is wrong: whoever runs it is told, on
// standard error, whatever that is.
int WrongCommandLine() {
  const char* path = Setting("ZANTIVO_LOG");
  zantivo::SysopLogOptions options;
  options.program = "zantivo-node";
  options.path = path ? path : "";
  options.standard_error_always = true;
  zantivo::PosixSysopLog log(options);
  log.Write(kUsage);
  return 1;
}

// Carries out the plan: refuses it with its reasons, or makes the node
// ready and becomes the door there. Returns only when the door did not
// start.
int Launch(const zantivo::LaunchPlan& plan,
           const zantivo::LaunchRequest& request) {
  zantivo::SysopLogOptions options;
  options.program = "zantivo-node";
  options.path = plan.log_path;
  options.node = plan.node;
  zantivo::PosixSysopLog log(options);
  log.SetCallerDescriptors(plan.caller_descriptors);
  const bool no_caller_here = (plan.line.empty() || plan.line == "stdio") &&
                              !request.local && NoCallerOnStandardInput();
  if (no_caller_here) log.SetNoCallerHere();
  // The caller, where one may be, learns that the game cannot start; the
  // log has why.
  const auto refused = [&] {
    if (!no_caller_here) {
      zantivo::SayCannotStart(zantivo::CallerOutputOf(plan.line));
    }
    return 1;
  };
  // An old drop file's caller is not the one calling: the refusal names
  // him as the file's, and the log line names no caller.
  if (plan.info && !plan.drop_is_old) log.SetCaller(plan.info->full_name);
  if (!plan.failure.empty()) {
    log.Write("launch refused: " + plan.failure);
    return refused();
  }
  if (!plan.problems.empty()) {
    for (const std::string& problem : plan.problems) {
      log.Write("launch refused: " + problem);
    }
    return refused();
  }
  if (const zantivo::Status prepared = PrepareNode(plan); !prepared.ok()) {
    log.Write(prepared.ToString());
    return refused();
  }
  // A node number that could not be read puts this visit in node 1, where
  // another may be playing: the sysop hears which line gave what.
  if (!plan.info->node_why.empty()) log.Note("warning: " + plan.info->node_why);
  log.Note("launch: " + plan.drop_path + ", node " + plan.node + ", line " +
           plan.line + ", door " + plan.door);
  log.Write(zantivo::ExecInFolder(plan.node_folder, plan.door,
                                  plan.door_environment));
  return refused();
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer =
          zantivo::HelpOrVersion(argc, argv, "zantivo-node", kHelp)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--serve") {
    return zantivo::Serve(std::vector<std::string>(argv + 2, argv + argc),
                          {.log_setting = Setting("ZANTIVO_LOG"),
                           .door_setting = Setting("ZANTIVO_DOOR")});
  }
  const std::optional<Arguments> arguments = Parse(argc, argv);
  if (!arguments) return WrongCommandLine();
  zantivo::LaunchRequest request = arguments->request;
  request.home_setting = Setting("ZANTIVO_HOME");
  request.line_setting = Setting("ZANTIVO_LINE");
  request.door_setting = Setting("ZANTIVO_DOOR");
  request.age_setting = Setting("ZANTIVO_DROP_AGE");
  request.log_setting = Setting("ZANTIVO_LOG");
  request.bulletin_setting = Setting("ZANTIVO_BULLETIN");
  const zantivo::LaunchPlan plan =
      zantivo::PlanLaunch(request, zantivo::ThisLaunchSystem());
  if (arguments->check) return Check(*arguments, plan);
  return Launch(plan, request);
}
