#include "launcher/launch_plan.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string_view>

#include "platform/line/line_setting.h"
#include "text/printable.h"

namespace fs = std::filesystem;

namespace zantivo {
namespace {

const char* FormatName(DropInfo::Format format) {
  switch (format) {
    case DropInfo::Format::kDoor32:
      return "DOOR32.SYS";
    case DropInfo::Format::kDoorSys:
      return "DOOR.SYS";
    case DropInfo::Format::kDorInfo:
      return "DORINFOx.DEF";
    case DropInfo::Format::kChainTxt:
      return "CHAIN.TXT";
  }
  return "?";
}

const char* KindName(DescriptorKind kind) {
  switch (kind) {
    case DescriptorKind::kClosed:
      return "not open";
    case DescriptorKind::kSocket:
      return "a socket";
    case DescriptorKind::kTerminal:
      return "a terminal";
    case DescriptorKind::kPipe:
      return "a pipe";
    case DescriptorKind::kFile:
      return "a file";
    case DescriptorKind::kDevice:
      return "a device that is no terminal (such as /dev/null)";
  }
  return "?";
}

void Problem(LaunchPlan& plan, const std::string& why) {
  plan.warnings.push_back("problem: " + why);
  plan.problems.push_back(why);
}

std::string Age(long seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " hours";
  return std::to_string(seconds / 86400) + " days";
}

// A board fills in its placeholders ("%f", "{node}") before it starts the
// door; one still in a value means the board took it as it was written.
// The placeholder itself, or nothing.
std::optional<std::string> Placeholder(std::string_view value) {
  auto word = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
  };
  for (size_t i = 0; i + 1 < value.size(); ++i) {
    if (value[i] == '%' && word(value[i + 1])) {
      return std::string(value.substr(i, 2));
    }
    if (value[i] == '{') {
      const size_t end = value.find('}', i);
      if (end != std::string_view::npos && end > i + 1 &&
          std::all_of(value.begin() + i + 1, value.begin() + end, word)) {
        return std::string(value.substr(i, end - i + 1));
      }
    }
  }
  return std::nullopt;
}

void CheckPlaceholder(LaunchPlan& plan, const std::string& what,
                      const char* value) {
  if (!value) return;
  if (std::optional<std::string> held = Placeholder(value)) {
    Problem(plan, what + " \"" + BlankControls(value) +
                      "\" still holds the board's placeholder " + *held +
                      ", left unfilled");
  }
}

// The port of connect:HOST:PORT as the door will look it up: a number from
// 1 to 65535, or a service's name.
void CheckPort(LaunchPlan& plan, const std::string& line) {
  const size_t colon = line.rfind(':');
  const std::string port = colon > 8 ? line.substr(colon + 1) : "";
  long number = 0;
  auto [end, error] =
      std::from_chars(port.data(), port.data() + port.size(), number);
  const bool digits = !port.empty() && error == std::errc() &&
                      end == port.data() + port.size();
  const bool name =
      !port.empty() && std::isalpha(static_cast<unsigned char>(port[0])) &&
      std::all_of(port.begin(), port.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
      });
  if (digits ? number < 1 || number > 65535 : !name) {
    Problem(plan, BlankControls(line) + ": the port \"" + BlankControls(port) +
                      "\" is no number from 1 to 65535: the door could not "
                      "connect");
  }
}

// A drop file left by an earlier visit would seat that caller, on his
// account and with his time, in place of the one calling now.
void CheckAge(LaunchPlan& plan, const char* setting, const LaunchSystem& sys) {
  long bound = kMaxDropAgeSeconds;
  const std::string given = setting ? setting : "";
  if (given == "any") {
    bound = -1;
  } else if (!given.empty()) {
    auto [end, error] =
        std::from_chars(given.data(), given.data() + given.size(), bound);
    if (error != std::errc() || end != given.data() + given.size() || bound < 0) {
      Problem(plan, "ZANTIVO_DROP_AGE=" + given +
                        " is neither a number of seconds nor \"any\"");
      bound = kMaxDropAgeSeconds;
    }
  }
  plan.drop_age = sys.seconds_since_written(plan.drop_path);
  const std::string limit =
      bound < 0 ? "any age taken (ZANTIVO_DROP_AGE=any)"
                : "at most " + std::to_string(bound) + " s" +
                      (given.empty() ? "" : " (ZANTIVO_DROP_AGE)");
  if (!plan.drop_age) {
    plan.age_why = "unknown; " + limit;
    return;
  }
  const long age = *plan.drop_age;
  plan.age_why = (age < 0 ? "written " + Age(-age) + " ahead of the clock"
                          : "written " + Age(age) + " ago") + "; " + limit;
  if (bound >= 0 && age > bound) {
    plan.drop_is_old = true;
    Problem(plan, plan.drop_path + " was written " + Age(age) +
                      " ago, before this call: it is what an earlier visit "
                      "left, and would seat that visit's caller, \"" +
                      plan.info->full_name + "\" (ZANTIVO_DROP_AGE=any "
                      "takes it, for a hand-made file)");
  } else if (bound >= 0 && -age > bound) {
    // A board writes the file in the moment before it starts the door, so a
    // time far ahead is a clock or a file that cannot be trusted.
    plan.drop_is_old = true;
    Problem(plan, plan.drop_path + " is dated " + Age(-age) +
                      " ahead of the clock: no board wrote it for this call "
                      "(ZANTIVO_DROP_AGE=any takes it)");
  }
}

std::string IdentityLine(const FileIdentity& id, long long read_at) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
         std::to_string(id.size) + " " + std::to_string(id.written_seconds) +
         " " + std::to_string(id.written_nanoseconds) + " " +
         std::to_string(read_at);
}

// A drop file seats one visit: one that a launch has read before, and no
// board has written since, is what that visit left behind, however soon
// after it this call comes. The plan keeps the record with this file
// added, for the launch to write.
void CheckSeen(LaunchPlan& plan, const LaunchSystem& sys) {
  plan.drop_identity = sys.identify(plan.drop_path);
  if (!plan.drop_identity) return;
  plan.read_at = sys.now();
  plan.seen_record.path = plan.home + "/" + kSeenDropFiles;
  std::optional<long long> before;
  plan.seen_record.text =
      AddToSeenRecord(sys.read_text(plan.seen_record.path).value_or(""),
                      *plan.drop_identity, plan.read_at, &before);
  if (before && !plan.drop_is_old) {
    plan.drop_is_old = true;
    Problem(plan, SeenWhy(plan, plan.read_at - *before));
  }
}

// Boards that write DORINFO upper-case the name; the same caller reached
// through DOOR.SYS or DOOR32.SYS has it as typed, so two accounts.
void CheckNameCase(LaunchPlan& plan) {
  bool letters = false;
  for (char c : plan.info->full_name) {
    if (c >= 'a' && c <= 'z') return;
    letters |= c >= 'A' && c <= 'Z';
  }
  if (!letters) return;
  plan.warnings.push_back(
      "warning: the caller's name \"" + plan.info->full_name +
      "\" is all upper case, as boards write DORINFO: the name is the key of "
      "the caller's account, and a drop file with the name as typed would "
      "open a second one; keep this door on one kind of drop file");
}

// The caller on standard input and output, as the door's "stdio" finds it.
void DescribeStdio(LaunchPlan& plan, const LaunchSystem& sys) {
  const DescriptorKind in = sys.kind_of(0);
  const DescriptorKind out = sys.kind_of(1);
  plan.line_why += "; standard input is " + std::string(KindName(in));
  if (in == DescriptorKind::kSocket) plan.line_why += ", taken as telnet";
  if (in == DescriptorKind::kClosed || in == DescriptorKind::kDevice ||
      in == DescriptorKind::kFile) {
    Problem(plan, "standard input is " + std::string(KindName(in)) +
                      ": no caller can type there");
  }
  if (out == DescriptorKind::kClosed || out == DescriptorKind::kDevice) {
    Problem(plan, "standard output is " + std::string(KindName(out)) +
                      ": the caller would see nothing");
  }
}

// The line a plan names. Empty is the door's default, never a setting;
// rlogin only the launcher that read the opening sets.
std::optional<LineSetting> LineOfPlan(const std::string& line) {
  if (line.empty() || line == "rlogin") return std::nullopt;
  return ParseLineSetting(line);
}

// A line named by the sysop in ZANTIVO_LINE, checked without opening it.
void CheckNamedLine(LaunchPlan& plan, const LaunchSystem& sys) {
  using Kind = LineSetting::Kind;
  const std::string& line = plan.line;
  plan.line_why = "ZANTIVO_LINE, set by the sysop, wins over the drop file";
  const std::optional<LineSetting> setting = LineOfPlan(line);
  if (!setting) {
    Problem(plan, "ZANTIVO_LINE=" + BlankControls(line) +
                      " names no kind of line");
    return;
  }
  switch (setting->kind) {
    case Kind::kStdio:
      DescribeStdio(plan, sys);
      break;
    case Kind::kTelnet:
      if (sys.kind_of(0) != DescriptorKind::kSocket) {
        Problem(plan, "telnet wants a socket on standard input, which is " +
                          std::string(KindName(sys.kind_of(0))));
      }
      break;
    case Kind::kSocket: {
      const DescriptorKind kind = sys.kind_of(setting->descriptor);
      plan.line_why += "; descriptor " + line.substr(7) + " is " + KindName(kind);
      if (kind != DescriptorKind::kSocket) {
        Problem(plan, line + " is no open socket here: the door would end");
      }
      break;
    }
    case Kind::kConnect:
    case Kind::kUnix:
      // Connecting now would take the board's one connection from the door.
      plan.line_why += "; not tried: the door connects when it starts";
      if (setting->kind == Kind::kConnect && !Placeholder(line)) {
        CheckPort(plan, line);
      }
      break;
    case Kind::kSerial:
      plan.line_why += "; a serial line, opened when the door starts";
      break;
    case Kind::kRLogin:
      break;  // refused above
  }
}

// A local visit: the sysop's own terminal is the line.
void ChooseTheLocalLine(LaunchPlan& plan, const LaunchSystem& sys) {
  plan.visit_why = "local: --local asks for it";
  plan.line = "stdio";
  plan.line_why =
      "the sysop's terminal on standard input and output is the screen "
      "and keyboard";
  if (sys.kind_of(1) != DescriptorKind::kTerminal) {
    Problem(plan, "a local visit needs a terminal on standard output, "
                  "which is " + std::string(KindName(sys.kind_of(1))));
  }
}

// The line the drop file gives, as the door would choose it with no
// ZANTIVO_LINE: a live socket on DOOR32.SYS's handle, else standard input
// and output.
void ChooseTheDropFilesLine(LaunchPlan& plan, const LaunchSystem& sys) {
  const DropInfo& info = *plan.info;
  const bool terminal = sys.kind_of(0) == DescriptorKind::kTerminal &&
                        sys.kind_of(1) == DescriptorKind::kTerminal;
  plan.line = ChooseLine(
      info, [&](long fd) { return sys.kind_of(fd) == DescriptorKind::kSocket; },
      terminal);
  if (plan.line != "stdio") {
    plan.line_why = "DOOR32.SYS line 2 names handle " +
                    std::to_string(info.comm_handle) + ", an open socket here";
    if (info.comm_type != 2) {
      plan.warnings.push_back(
          "quirk: line 1 gives comm type " + std::to_string(info.comm_type) +
          ", but line 2's handle is a live socket: the caller is there");
    }
    return;
  }
  plan.line_why = "standard input and output";
  if (info.format == DropInfo::Format::kDoor32 && info.comm_handle >= 0 &&
      sys.kind_of(info.comm_handle) == DescriptorKind::kSocket) {
    const std::string handle = std::to_string(info.comm_handle);
    plan.line_why =
        "standard input and output are a terminal, taken over the live "
        "socket on line 2's handle " + handle + ": boards that relay the "
        "caller through a terminal (WWIV's and Magicka's STDIO modes) leave "
        "the caller's socket open in the door, and reading it too would "
        "split the caller's keys with the board";
    plan.warnings.push_back(
        "warning: handle " + handle + " is a live socket beside the "
        "terminal: if this board hands the caller over on that socket and "
        "the terminal is not the caller's, set ZANTIVO_LINE=socket:" + handle);
  } else if (info.format == DropInfo::Format::kDoor32 && info.comm_handle >= 0) {
    plan.warnings.push_back(
        "warning: line 2 names handle " + std::to_string(info.comm_handle) +
        ", which is " + KindName(sys.kind_of(info.comm_handle)) +
        " here, not a socket: the caller is taken to be on standard input");
  }
  DescribeStdio(plan, sys);
}

void ChooseTheLine(LaunchPlan& plan, const LaunchRequest& request,
                   const LaunchSystem& sys) {
  if (request.local) {
    ChooseTheLocalLine(plan, sys);
    return;
  }
  plan.visit_why = "remote";
  if (plan.info->says_local) {
    plan.visit_why +=
        ": the drop file says local, as boards write it for remote callers "
        "too (--local asks for a local visit)";
    plan.warnings.push_back(
        "quirk: the drop file's \"local\" is not taken as a local visit");
  }
  if (request.line_setting) {
    plan.line = request.line_setting;
    CheckNamedLine(plan, sys);
    return;
  }
  ChooseTheDropFilesLine(plan, sys);
}

void PlanLedger(LaunchPlan& plan, const LaunchSystem& sys) {
  const fs::path shared = fs::path(plan.home) / "pkr.dat";
  const fs::path link = fs::path(plan.node_folder) / "pkr.dat";
  // A ledger or a link that cannot be looked at is the door's failure too.
  auto unreadable = [&](const fs::path& path, const Status& look) {
    if (look.ok()) return false;
    Problem(plan, look.Within("cannot look at " + BlankControls(path.string()))
                      .ToString());
    return true;
  };
  const PathLook link_look = sys.look_at_link(link.string());
  if (unreadable(link, link_look.status)) return;
  const PathLook shared_look = sys.look_through(shared.string());
  if (unreadable(shared, shared_look.status)) return;
  std::string ledger =
      shared.string() + (shared_look.exists ? "" : " (made on the first visit)");
  if (!link_look.exists) {
    plan.ledger_link = link.string();
    plan.ledger_why = ledger + "; " + link.string() + " will link to " +
                      kSharedLedgerLink;
  } else if (link_look.is_link) {
    if (unreadable(link, link_look.target_status)) return;
    const fs::path target = link_look.target;
    if (target == kSharedLedgerLink) {
      plan.ledger_why = ledger + " through the link " + link.string();
    } else {
      plan.ledger_why = link.string() + ", a link to " + target.string();
      plan.warnings.push_back("warning: " + link.string() + " links to " +
                              target.string() + ", not " + kSharedLedgerLink +
                              ": kept, as the sysop set it");
    }
  } else {
    plan.ledger_why = link.string() + ", a file of its own";
    plan.warnings.push_back("warning: " + link.string() +
                            " is a ledger of its own: this node does not "
                            "share the balances of " + shared.string());
  }
}

// `prefix` and then `text`'s words, in lines of at most 80 columns, so the
// report reads whole on a board's screen: carried-over words indented by
// `indent`. A word too long for any line (a long path) goes on a line of
// its own, whole, where it can be copied.
std::string Fit(const std::string& prefix, const std::string& text,
                size_t indent) {
  constexpr size_t kColumns = 80;
  std::string lines, line = prefix;
  bool fresh = true;  // nothing but the prefix or the indent yet
  auto end_line = [&] {
    lines += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    line = std::string(indent, ' ');
    fresh = true;
  };
  std::istringstream words(text);
  for (std::string word; std::getline(words, word, ' ');) {
    if (word.empty()) {
      if (!fresh) line += ' ';
      continue;
    }
    const bool too_long = indent + word.size() > kColumns;
    if (!fresh && line.size() + 1 + word.size() > kColumns) end_line();
    line += (fresh ? "" : " ") + word;
    fresh = false;
    if (too_long) end_line();
  }
  if (!fresh) end_line();
  return lines;
}

// A path the door is given as the launcher was: the door runs in the
// node's folder, where a relative one would name another file.
std::string Absolute(const std::string& path, const LaunchSystem& sys) {
  if (path.empty() || path.front() == '/') return path;
  return (fs::path(sys.current_folder()) / path).lexically_normal().string();
}

}  // namespace

std::string AddToSeenRecord(std::string_view text, const FileIdentity& id,
                            long long now, std::optional<long long>* read_at) {
  std::vector<std::string> kept;
  std::istringstream record{std::string(text)};
  for (std::string line; std::getline(record, line);) {
    std::istringstream fields(line);
    FileIdentity seen;
    long long when = 0;
    if (!(fields >> seen.device >> seen.inode >> seen.size >>
          seen.written_seconds >> seen.written_nanoseconds >> when)) {
      continue;  // a damaged line only loses its own file
    }
    if (now - when > kSeenForSeconds) continue;
    if (seen == id) {
      *read_at = when;
      continue;
    }
    kept.push_back(line);
  }
  // A busy board reads a few files a minute; the newest are the ones
  // that can still come back.
  constexpr size_t kMostKept = 1000;
  if (kept.size() >= kMostKept) {
    kept.erase(kept.begin(), kept.end() - (kMostKept - 1));
  }
  kept.push_back(IdentityLine(id, now));
  std::string updated;
  for (const std::string& line : kept) updated += line + "\n";
  return updated;
}

std::string SeenWhy(const LaunchPlan& plan, long long seconds) {
  return plan.drop_path + " was read for a visit " +
         Age(static_cast<long>(std::max(0LL, seconds))) +
         " ago and no board has written it since: it is what that visit "
         "left, and would seat its caller, \"" + plan.info->full_name +
         "\", in place of this one";
}

std::string LiveDoorWhy(const LaunchPlan& plan, const std::string& pid) {
  return "node " + plan.node + " (" + plan.node_folder + ") has a live door" +
         (pid.empty() ? "" : ", pid " + pid) + ", and " + plan.drop_path +
         " pointed there: a second door would share its files";
}

namespace {

// The drop file the request names, or the one in the folder it names,
// read into `plan.info`; false, with `plan.failure` saying why, when there
// is none to read.
bool ReadTheDropFile(LaunchPlan& plan, const LaunchRequest& request,
                     const LaunchSystem& sys) {
  plan.drop_path = request.drop;
  if (std::optional<std::string> held = Placeholder(request.drop)) {
    plan.failure = "the drop file's place \"" + BlankControls(request.drop) +
                   "\" still holds the board's placeholder " + *held +
                   ", left unfilled: the board's command line names no file";
    return false;
  }
  Status status;
  if (sys.is_folder(request.drop)) {
    std::optional<std::vector<std::string>> names =
        sys.list_folder(request.drop, &status);
    std::optional<std::string> found;
    if (!names) {
      const std::string whole =
          !request.drop.empty() && request.drop.front() == '/'
              ? request.drop
              : (fs::path(sys.current_folder()) / request.drop).string();
      status = CannotSearch(whole, status);
    } else {
      found = ChooseDropFile(request.drop, std::move(*names), &status);
    }
    if (!found) {
      plan.failure = status.ToString();
      return false;
    }
    plan.drop_path = *found;
  }
  const std::optional<std::string> text =
      sys.read_drop(plan.drop_path, &status);
  if (text) plan.info = ParseDropFile(plan.drop_path, *text, &status);
  if (!plan.info) {
    plan.failure = status.ToString();
    return false;
  }
  return true;
}

// The home and the log from the root: the door runs in the node's folder,
// where a relative path would name another file.
void PlanThePaths(LaunchPlan& plan, const LaunchRequest& request,
                  const std::string& home, const LaunchSystem& sys) {
  plan.home = Absolute(home, sys);
  plan.home = fs::path(plan.home).lexically_normal().string();
  if (plan.home.size() > 1 && plan.home.back() == '/') plan.home.pop_back();
  if (plan.home.size() > 1 && plan.home.back() == '/') plan.home.pop_back();
  plan.log_path = request.log_setting && *request.log_setting
                      ? Absolute(request.log_setting, sys)
                      : plan.home + "/zantivo.log";
}

// The node the drop file names, and what the sysop should know of how the
// file was read: its age, its name's case, its node, its minutes.
void PlanTheNode(LaunchPlan& plan, const LaunchRequest& request,
                 const LaunchSystem& sys) {
  DropInfo& info = *plan.info;
  info.local = request.local;
  CheckAge(plan, request.age_setting, sys);
  CheckNameCase(plan);
  if (!info.node_known) {
    plan.warnings.push_back(
        "warning: " + std::string(FormatName(info.format)) +
        " names no node here, so node 1: two nodes at once would share "
        "one folder");
  }
  if (!info.node_why.empty()) {
    plan.warnings.push_back("warning: " + info.node_why +
                            ": two nodes at once would share one folder");
  }

  plan.node = std::to_string(info.node);
  plan.node_folder = (fs::path(plan.home) / ("node" + plan.node)).string();

  if (info.board && info.board->minutes_in_seconds) {
    plan.warnings.push_back("quirk: " + std::string(info.board->board) + ": " +
                            info.board->what_it_writes + "; " +
                            std::to_string(info.minutes_written) +
                            " read as " + std::to_string(info.minutes) +
                            " minutes");
  }
}

// The home, the node's folder and its ledger, as the door will find them.
void PlanTheFolders(LaunchPlan& plan, const LaunchSystem& sys) {
  // The launch makes the node's folder, never the home: a home that is
  // not there is a mistyped one, and a new empty ledger in its place would
  // look to the sysop as if every balance were lost.
  if (!sys.is_folder(plan.home)) {
    plan.ledger_why = "none: DOOR_HOME is not there";
    Problem(plan, "DOOR_HOME " + BlankControls(plan.home) +
                      " does not exist (or is no folder): make it, for the "
                      "ledger and the nodes' folders");
    return;
  }
  PlanLedger(plan, sys);
  const std::string folder =
      sys.is_folder(plan.node_folder) ? plan.node_folder : plan.home;
  if (!sys.is_writable_folder(folder)) {
    Problem(plan, "cannot write in " + BlankControls(folder));
  }
  if (std::optional<std::string> pid = sys.live_door(plan.node_folder)) {
    Problem(plan, LiveDoorWhy(plan, *pid));
  }
  CheckSeen(plan, sys);
}

// The door, the node's files it reads and the environment it is started in.
void PlanTheStart(LaunchPlan& plan, const LaunchRequest& request,
                  const LaunchSystem& sys) {
  plan.door = request.door_setting ? request.door_setting
                                   : sys.program_folder() + "/zantivo";
  if (!sys.is_runnable(plan.door)) {
    Problem(plan, "the door " + BlankControls(plan.door) +
                      " is not a program this user may run");
  }
  // New files renamed into place, so a link planted in the node's folder is
  // replaced, never written through.
  const DropInfo& info = *plan.info;
  plan.node_files = {
      {(fs::path(plan.node_folder) / kNodeCallerFile).string(), CallerFileLine(info)},
      {(fs::path(plan.node_folder) / "pkr.cfg").string(), NodeConfig(info)}};
  plan.door_environment = {{"ZANTIVO_LINE", plan.line},
                           {"ZANTIVO_LOG", plan.log_path},
                           {"ZANTIVO_NODE", plan.node}};
  if (request.bulletin_setting && *request.bulletin_setting) {
    plan.door_environment.emplace_back(
        "ZANTIVO_BULLETIN", Absolute(request.bulletin_setting, sys));
  }
}

}  // namespace

LaunchPlan PlanLaunch(const LaunchRequest& request, const LaunchSystem& sys) {
  LaunchPlan plan;
  const std::string home = !request.home.empty() ? request.home
                           : request.home_setting ? request.home_setting
                                                  : ".";
  PlanThePaths(plan, request, home, sys);
  if (!ReadTheDropFile(plan, request, sys)) return plan;
  PlanTheNode(plan, request, sys);
  CheckPlaceholder(plan, "ZANTIVO_LINE", request.line_setting);
  ChooseTheLine(plan, request, sys);
  plan.caller_descriptors.clear();
  if (const std::optional<LineSetting> line = LineOfPlan(plan.line)) {
    plan.caller_descriptors = CallerDescriptorsOf(*line);
  }
  CheckPlaceholder(plan, "DOOR_HOME", home.c_str());
  CheckPlaceholder(plan, "ZANTIVO_LOG", request.log_setting);
  CheckPlaceholder(plan, "ZANTIVO_BULLETIN", request.bulletin_setting);
  PlanTheFolders(plan, sys);
  PlanTheStart(plan, request, sys);
  if (!plan.Works()) plan.seen_record = {};
  return plan;
}

std::string DescribePlan(const LaunchPlan& plan) {
  // Every value came from outside (a drop file, a path, the environment)
  // and goes to a terminal, maybe the caller's: no control byte gets there.
  std::string report;
  auto row = [&](const char* what, const std::string& found) {
    std::string name = std::string(what) + ":";
    name.resize(13, ' ');
    report += Fit(name, BlankControls(found), 13);
  };
  auto note = [&](const std::string& text) {
    report += Fit("", BlankControls(text), 2);
  };
  row("drop file", plan.drop_path);
  if (!plan.failure.empty()) {
    note("problem: " + plan.failure);
    report += "result:      the launch would stop here (exit 1)\n";
    return report;
  }
  const DropInfo& info = *plan.info;
  row("format", FormatName(info.format));
  row("age", plan.age_why);
  if (info.format == DropInfo::Format::kDoor32) {
    row("board", info.board ? std::string(info.board->board) + ", from line 4 \"" +
                                  info.board_line + "\""
                            : "not one with quirks (line 4 \"" +
                                  info.board_line + "\")");
  }
  row("caller", info.full_name);
  row("visit", plan.visit_why);
  row("line", (info.local ? "none" : plan.line) + " (" + plan.line_why + ")");
  row("minutes", std::to_string(info.minutes) + " (" + info.minutes_how +
                     ": " + std::to_string(info.minutes_written) + ")" +
                     (info.minutes >= 1440 ? "; a day: the time never runs out"
                                           : ""));
  row("node", std::to_string(info.node) + ", folder " + plan.node_folder);
  row("ledger", plan.ledger_why);
  row("door", plan.door);
  for (const std::string& warning : plan.warnings) note(warning);
  report += plan.Works() ? "result:      a launch would work (exit 0)\n"
                         : "result:      a launch would not work (exit 1)\n";
  return report;
}

}  // namespace zantivo
