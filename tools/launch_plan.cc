/*
 * Works out what a launch would do with a drop file and puts it into words. PlanLaunch reads the
 * drop file, then fills one LaunchPlan step by step: age and name checks, node folder, the
 * caller's line, the ledger link, the door program, and the files and environment to hand over.
 * Facts about descriptors, ages and permissions come through LaunchSystem, so a test can supply
 * them. The helpers share the plan and append to its warnings, so the order they run in is the
 * order of the report. A refusal goes through Problem or, without a readable drop file, into
 * failure; DescribePlan turns the finished plan into text.
 */
#include "tools/launch_plan.h"

#include <charconv>
#include <filesystem>
#include <optional>


namespace fs = std::filesystem;

namespace zantivo {
namespace {

// With no default case, a compiler that checks switches over enums can point out a format added
// later; the "?" covers a value outside the list.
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

// Records a reason the launch can't work. It goes into warnings with a prefix, because
// DescribePlan prints that list and so shows problems and warnings in the order they were found,
// and into problems as bare text. Pushing to warnings alone would print the reason without
// counting it as a problem.
void Problem(LaunchPlan& plan, const std::string& why) {
  plan.warnings.push_back("problem: " + why);
  plan.problems.push_back(why);
}

// Whole units, rounded down, with minutes, hours and days used from two upward so that no singular
// is needed: 119 gives "119 s", 120 "2 minutes", 7200 "2 hours" and 172800 "2 days". CheckAge
// turns the sign of a negative age before it calls this.
std::string Age(long seconds) {
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 2 * 3600) return std::to_string(seconds / 60) + " minutes";
  if (seconds < 2 * 86400) return std::to_string(seconds / 3600) + " hours";
  return std::to_string(seconds / 86400) + " days";
}

// A drop file left by an earlier visit would seat that caller, on his
// account and with his time, in place of the one calling now.
void CheckAge(LaunchPlan& plan, const char* setting, const LaunchSystem& sys) {
  // A negative bound means no limit, which is what "any" sets. A typed number may not be negative,
  // so that meaning can't be entered as -1.
  long bound = kMaxDropAgeSeconds;
  const std::string given = setting ? setting : "";
  if (given == "any") {
    bound = -1;
  } else if (!given.empty()) {
    // from_chars stops at the first character that doesn't fit, so the end has to be compared too:
    // "60s" parses as 60 but stops before the s, and is refused.
    auto [end, error] =
        std::from_chars(given.data(), given.data() + given.size(), bound);
    if (error != std::errc() || end != given.data() + given.size() || bound < 0) {
      Problem(plan, "ZANTIVO_DROP_AGE=" + given +
                        " is neither a number of seconds nor \"any\"");
      // The refused text may have left its number in bound; for "-3" that is -3, which the code
      // below would take as no limit. With the usual bound back in place the age is still judged.
      bound = kMaxDropAgeSeconds;
    }
  }
  plan.drop_age = sys.seconds_since_written(plan.drop_path);
  const std::string limit =
      bound < 0 ? "any age taken (ZANTIVO_DROP_AGE=any)"
                : "at most " + std::to_string(bound) + " s" +
                      (given.empty() ? "" : " (ZANTIVO_DROP_AGE)");
  // An age that can't be told is reported beside the limit but is no problem in itself.
  if (!plan.drop_age) {
    plan.age_why = "unknown; " + limit;
    return;
  }
  const long age = *plan.drop_age;
  // A time ahead of the clock is shown with its sign turned: -30 gives "written 30 s ahead of the
  // clock". It passes the check below, since a negative age can't exceed a bound of 0 or more.
  plan.age_why = (age < 0 ? "written " + Age(-age) + " ahead of the clock"
                          : "written " + Age(age) + " ago") + "; " + limit;
  if (bound >= 0 && age > bound) {
    Problem(plan, plan.drop_path + " was written " + Age(age) +
                      " ago, before this call: it is what an earlier visit "
                      "left, and would seat that caller (ZANTIVO_DROP_AGE=any "
                      "takes it, for a hand-made file)");
  }
}

// Boards that write DORINFO upper-case the name; the same caller reached
// through DOOR.SYS or DOOR32.SYS has it as typed, so two accounts.
void CheckNameCase(LaunchPlan& plan) {
  // One ASCII lower-case letter settles it, so "Carl GAMBLER" brings no warning. A name without
  // ASCII letters says nothing about case and is left alone too.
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
  // Appends to line_why, so that must be set before the call. The two ends are judged apart:
  // /dev/null on both gives two problems. A pipe passes at either end, while a file is refused for
  // input but not for output.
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

// A line named by the sysop in ZANTIVO_LINE, checked without opening it.
void CheckNamedLine(LaunchPlan& plan, const LaunchSystem& sys) {
  // A reference into the plan, not a copy. A line that fails its check stays in the plan, so the
  // report shows the setting next to the problem.
  const std::string& line = plan.line;
  plan.line_why = "ZANTIVO_LINE, set by the sysop, wins over the drop file";
  if (line == "stdio") {
    DescribeStdio(plan, sys);
  } else if (line == "telnet") {
    if (sys.kind_of(0) != DescriptorKind::kSocket) {
      Problem(plan, "telnet wants a socket on standard input, which is " +
                        std::string(KindName(sys.kind_of(0))));
    }
  } else if (line.starts_with("socket:")) {
    // -1 stands for no descriptor, and 7 is the length of "socket:". For "socket:6x" from_chars
    // has already stored 6 when it stops at the x, so fd is put back to -1 and the line is refused
    // rather than judged by descriptor 6.
    long fd = -1;
    const std::string number = line.substr(7);
    auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error != std::errc() || end != number.data() + number.size()) fd = -1;
    const DescriptorKind kind = sys.kind_of(fd);
    plan.line_why += "; descriptor " + line.substr(7) + " is " + KindName(kind);
    if (kind != DescriptorKind::kSocket) {
      Problem(plan, line + " is no open socket here: the door would end");
    }
  } else if (line.starts_with("connect:") || line.starts_with("unix:")) {
    // Connecting now would take the board's one connection from the door.
    plan.line_why += "; not tried: the door connects when it starts";
  } else if (line == "serial" || line.starts_with("serial:")) {
    plan.line_why += "; a serial line, opened when the door starts";
  } else {
    Problem(plan, "ZANTIVO_LINE=" + line + " names no kind of line");
  }
}

void ChooseTheLine(LaunchPlan& plan, const LaunchRequest& request,
                   const LaunchSystem& sys) {
  // The strongest word comes first: --local, then ZANTIVO_LINE, then what the drop file and the
  // descriptors show. The first two return early, so with --local the setting is not looked at.
  const DropInfo& info = *plan.info;
  if (request.local) {
    plan.visit_why = "local: --local asks for it";
    plan.line = "stdio";
    plan.line_why =
        "the sysop's terminal on standard input and output is the screen "
        "and keyboard";
    if (sys.kind_of(1) != DescriptorKind::kTerminal) {
      Problem(plan, "a local visit needs a terminal on standard output, "
                    "which is " + std::string(KindName(sys.kind_of(1))));
    }
    return;
  }
  plan.visit_why = "remote";
  if (info.says_local) {
    plan.visit_why +=
        ": the drop file says local, as boards write it for remote callers "
        "too (--local asks for a local visit)";
    plan.warnings.push_back(
        "quirk: the drop file's \"local\" is not taken as a local visit");
  }
  // Null alone means the setting is absent. An empty string goes to CheckNamedLine, which refuses
  // it as naming no kind of line.
  if (request.line_setting) {
    plan.line = request.line_setting;
    CheckNamedLine(plan, sys);
    return;
  }
  const bool terminal = sys.kind_of(0) == DescriptorKind::kTerminal &&
                        sys.kind_of(1) == DescriptorKind::kTerminal;
  // The socket test is handed over as a function, so the choice can rest on what a handle is now
  // and not just on the drop file's word. With handle 6 a live socket and /dev/null on 0 and 1 the
  // result is "socket:6"; with terminals on 0 and 1 it is "stdio".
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
  // From here on the line is stdio, and what remains is to say why a DOOR32.SYS handle was passed
  // over: it is a live socket beside the terminal, or it is no socket at all. A negative handle,
  // or another format, gets no such warning.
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
  // Has to come after the branches above: they assign line_why and would wipe out what this
  // appends.
  DescribeStdio(plan, sys);
}

// Sets ledger_link just where the node has no pkr.dat of its own, neither file nor link; left
// empty, it means no link is to be made.
void PlanLedger(LaunchPlan& plan) {
  const fs::path shared = fs::path(plan.home) / "pkr.dat";
  const fs::path link = fs::path(plan.node_folder) / "pkr.dat";
  std::error_code failed;
  // Looks at the link itself. A status that followed it would report a link to a shared ledger not
  // made yet as missing, and a second link would be planned in its place.
  const fs::file_status status = fs::symlink_status(link, failed);
  const bool shared_exists = fs::exists(shared, failed);
  std::string ledger = shared.string() + (shared_exists ? "" : " (made on the first visit)");
  if (!fs::exists(status)) {
    plan.ledger_link = link.string();
    plan.ledger_why = ledger + "; " + link.string() + " will link to " +
                      kSharedLedgerLink;
  } else if (fs::is_symlink(status)) {
    const fs::path target = fs::read_symlink(link, failed);
    // Compared as a path, not by the file it leads to, so a link that spells out the full path of
    // the same ledger gets the warning. A relative link is resolved from the folder it lies in:
    // ../pkr.dat in node1 is the pkr.dat of the home.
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

}  // namespace

// The order of steps matters: home and log path first, so that a refused plan has them too; the
// node folder before PlanLedger; the line before the descriptors and the environment. When failure
// is set the plan comes back early, with node, line and the later fields as they were at the
// start.
LaunchPlan PlanLaunch(const LaunchRequest& request, const LaunchSystem& sys) {
  LaunchPlan plan;
  plan.drop_path = request.drop;
  std::error_code failed;
  const std::string home = !request.home.empty() ? request.home
                           : request.home_setting ? request.home_setting
                                                  : ".";
  // Made absolute so that paths built on it don't hang on the current folder. Normalising "."
  // leaves a slash at the end, /srv/bbs/. becoming /srv/bbs/, which the next line takes off; its
  // size test keeps a home of "/" whole.
  plan.home = fs::absolute(home, failed).lexically_normal().string();
  if (plan.home.size() > 1 && plan.home.back() == '/') plan.home.pop_back();
  // An empty log setting counts as none. If the home could not be made absolute it is empty, and
  // so is the log path, rather than pointing into the root folder.
  plan.log_path = request.log_setting && *request.log_setting
                      ? request.log_setting
                  : plan.home.empty() ? ""
                                      : plan.home + "/zantivo.log";
  // A path that doesn't exist is no folder either, so it goes on to ReadDropFile, whose error
  // becomes the failure.
  if (fs::is_directory(request.drop, failed)) {
    std::optional<std::string> found = FindDropFile(request.drop);
    if (!found) {
      plan.failure = "no drop file in " + request.drop;
      return plan;
    }
    plan.drop_path = *found;
  }
  std::string error;
  plan.info = ReadDropFile(plan.drop_path, &error);
  if (!plan.info) {
    plan.failure = error;
    return plan;
  }
  DropInfo& info = *plan.info;
  // info refers into the plan, so this must be set before CallerFileLine and NodeConfig are given
  // info below; DescribePlan reads it as well.
  info.local = request.local;
  CheckAge(plan, request.age_setting, sys);
  CheckNameCase(plan);
  if (!info.node_known) {
    plan.warnings.push_back(
        "warning: " + std::string(FormatName(info.format)) +
        " names no node here, so node 1: two nodes at once would share "
        "one folder");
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
  ChooseTheLine(plan, request, sys);
  // A new plan holds descriptors 0 and 1, and a refused one keeps them. They are dropped here
  // because a connect: or serial line has no descriptor of the caller's yet.
  plan.caller_descriptors.clear();
  if (plan.line == "stdio" || plan.line == "telnet") {
    plan.caller_descriptors = {0, 1};
  } else if (plan.line.starts_with("socket:")) {
    long fd = -1;
    // A number that can't be read leaves fd at -1, and the range test then keeps the list empty.
    // The upper limit also keeps the cast to int exact.
    std::from_chars(plan.line.data() + 7, plan.line.data() + plan.line.size(), fd);
    if (fd >= 0 && fd <= 65535) plan.caller_descriptors = {static_cast<int>(fd)};
  }
  PlanLedger(plan);

  // The folder the launch writes in: the node's, or the nearest one that
  // is there to make it in.
  fs::path folder = plan.node_folder;
  // With /srv/z/node2 wanted and just /srv there, this climbs to /srv. The parent of the root is
  // the root itself, so the last test ends the loop.
  while (!fs::exists(folder, failed) && folder.has_parent_path() &&
         folder != folder.parent_path()) {
    folder = folder.parent_path();
  }
  if (!sys.is_writable_folder(folder.string())) {
    Problem(plan, "cannot write in " + folder.string());
  }
  plan.door = request.door_setting ? request.door_setting
                                   : sys.program_folder() + "/zantivo";
  if (!sys.is_runnable(plan.door)) {
    Problem(plan, "the door " + plan.door + " is not a program this user may run");
  }
  // New files renamed into place, so a link planted in the node's folder is
  // replaced, never written through.
  plan.node_files = {
      {(fs::path(plan.node_folder) / kNodeCallerFile).string(), CallerFileLine(info)},
      {(fs::path(plan.node_folder) / "pkr.cfg").string(), NodeConfig(info)}};
  plan.door_environment = {{"ZANTIVO_LINE", plan.line},
                           {"ZANTIVO_LOG", plan.log_path},
                           {"ZANTIVO_NODE", plan.node}};
  return plan;
}

std::string DescribePlan(const LaunchPlan& plan) {
  std::string report;
  auto row = [&](const char* what, const std::string& found) {
    std::string name = std::string(what) + ":";
    // Pads label and colon to 13 characters, so "drop file:" gets three spaces. resize would also
    // cut a longer label: keep a new one to 11 characters, which leaves room for the colon and a
    // space. The "result:" lines carry the same padding by hand.
    name.resize(13, ' ');
    report += name + found + "\n";
  };
  row("drop file", plan.drop_path);
  // A failed plan has no info, so this must return before plan.info is read below.
  if (!plan.failure.empty()) {
    report += "problem: " + plan.failure + "\n";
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
  // Holds the problems too, put there by Problem; printing plan.problems as well would show them
  // twice.
  for (const std::string& warning : plan.warnings) report += warning + "\n";
  report += plan.Works() ? "result:      a launch would work (exit 0)\n"
                         : "result:      a launch would not work (exit 1)\n";
  return report;
}

}  // namespace zantivo
