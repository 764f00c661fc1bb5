/*
 * Tests the launch planner by handing it a made-up system instead of the real one and checking the
 * plan and report that come back. Each case fills a FakeSystem with descriptors, files, links,
 * ages and a record of drop files read, builds a LaunchRequest, and passes both to PlanLaunch
 * through the callbacks that Get() returns. The tests then read the plan's fields directly, or
 * search DescribePlan's text after Flat has undone its line folding. Because the callbacks point
 * back into the fake, it must be filled before PlanLaunch runs and stay alive until it returns.
 */
#include "launcher/launch_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>


namespace zantivo {
namespace {

using Kind = DescriptorKind;

// The folder the cases' files are in: on the fake's disk only.
struct FakeFolder {
  // The folder is the same one the fake's current_folder answers, so a relative path in a request
  // resolves to a path this function also builds.
  std::string File(const std::string& name) const { return "/bbs/board/" + name; }
};

// Works on the text of the path alone, so it is fit for the fake's paths, which are on no disk.
std::string ParentOf(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// A system where the descriptors, the drop file's age, the door program
// and the files are what the case says: nothing is asked of the real disk.
struct FakeSystem {
  // A descriptor missing from the map counts as closed. The tests fill this struct by position, as
  // in {descriptors, age, door_runs, folder_writable}, so the order of these first members must
  // not change.
  std::map<long, Kind> descriptors;
  // The one answer for any path asked about, in seconds. The default of 5 is well inside
  // kMaxDropAgeSeconds, and a negative value stands for a file dated ahead of the clock.
  std::optional<long> age = 5;
  bool door_runs = true;
  bool folder_writable = true;
  // Answers is_folder for any path whose last part is "home"; other folders must be listed in
  // `folders`.
  bool home_exists = true;
  // The drop file as the record of files read knows it, and that record.
  std::optional<FileIdentity> identity = FileIdentity{8, 77, 300, 1000, 5};
  // Empty means that no drop file has been read before. The fake never writes a plan's seen_record
  // back here, so planning the same drop file twice on one fake is not taken as a second reading.
  std::string seen = "";
  // Nothing means the node is free, while an empty string means a live door whose pid is unknown;
  // the two must be kept apart.
  std::optional<std::string> live_pid = std::nullopt;  // a door in the node folder
  // Times in `seen` are on this same clock: an entry read at 4980 is 20 s old at 5000.
  long long now = 5000;
  // Keys are whole paths without "..", as lookups match them exactly. Adding a file does not make
  // its parent a folder; that needs its own entry in `folders`.
  std::map<std::string, std::string> files = {};   // path: text
  // A target is kept as the link would hold it, either absolute or relative to the folder the link
  // is in.
  std::map<std::string, std::string> links = {};   // path: target
  std::set<std::string> folders = {};
  // Consulted by list_folder and look_at_link only. The reason is given without the path, since
  // LaunchSystem leaves it to the plan to put that in front.
  std::map<std::string, std::string> look_errors = {};  // path: why not

  // A link counts as held even when its target is absent, which is what looking at a path without
  // following links has to report.
  bool Holds(const std::string& path) const {
    return files.count(path) || links.count(path) || folders.count(path);
  }

  // The callbacks capture `this` and read the fields when called, so the fake must outlive the
  // returned LaunchSystem, and changes made after Get() are still seen. The designated
  // initializers have to stay in the order LaunchSystem declares its members.
  LaunchSystem Get() const {
    return {.kind_of =
                [this](long fd) {
                  auto found = descriptors.find(fd);
                  return found == descriptors.end() ? Kind::kClosed : found->second;
                },
            .seconds_since_written = [this](const std::string&) { return age; },
            .is_runnable = [this](const std::string&) { return door_runs; },
            .is_writable_folder = [this](const std::string&) { return folder_writable; },
            .program_folder = [] { return std::string("/usr/bin"); },
            // The cases' homes are named "home" and need not be made.
            .is_folder =
                [this](const std::string& path) {
                  // Only the last part of the path is compared, so a home under another name, such
                  // as "/bbs/board/zantivo", is no folder until a test adds it to `folders`.
                  if (std::filesystem::path(path).filename() == "home") {
                    return home_exists;
                  }
                  return folders.count(path) > 0;
                },
            .identify = [this](const std::string&) { return identity; },
            .read_text =
                [this](const std::string& path) -> std::optional<std::string> {
                  // No other text file exists for the plan, whatever the case has put in `files`.
                  if (!path.ends_with(kSeenDropFiles)) return std::nullopt;
                  return seen;
                },
            .read_drop =
                [this](const std::string& path,
                       Status* status) -> std::optional<std::string> {
                  auto found = files.find(path);
                  if (found != files.end()) return found->second;
                  *status = Status::PosixError("cannot read " + path, ENOENT);
                  return std::nullopt;
                },
            .list_folder =
                [this](const std::string& folder, Status* status)
                -> std::optional<std::vector<std::string>> {
                  // A folder with an error gives no list at all, which the caller can tell from an
                  // empty folder: that one gives a list without names.
                  if (auto error = look_errors.find(folder); error != look_errors.end()) {
                    *status = Status::Invalid("", error->second);
                    return std::nullopt;
                  }
                  std::vector<std::string> names;
                  // Lists plain files directly in the folder, leaving out links and subfolders.
                  // The map keeps its keys sorted, so the names come in a fixed order.
                  for (const auto& [path, text] : files) {
                    if (ParentOf(path) == folder) {
                      names.push_back(std::filesystem::path(path).filename().string());
                    }
                  }
                  return names;
                },
            .look_at_link =
                [this](const std::string& path) {
                  PathLook look;
                  // The error does not end the look: `exists` is still filled in below, so a path
                  // can carry a reason and yet be reported as not there.
                  if (auto error = look_errors.find(path); error != look_errors.end()) {
                    look.status = Status::Invalid("", error->second);
                  }
                  look.exists = Holds(path);
                  if (auto link = links.find(path); link != links.end()) {
                    look.is_link = true;
                    look.target = link->second;
                  }
                  return look;
                },
            .look_through =
                [this](const std::string& path) {
                  PathLook look;
                  std::string at = path;
                  if (auto link = links.find(path); link != links.end()) {
                    // A relative target starts from the link's own folder: "../pkr.dat" at
                    // /bbs/board/home/node1/pkr.dat becomes /bbs/board/home/node1/../pkr.dat.
                    at = link->second.starts_with("/")
                             ? link->second
                             : ParentOf(path) + "/" + link->second;
                    // Folds away the "..", giving /bbs/board/home/pkr.dat in that example; without
                    // this the lookup below could not match a key in `files`.
                    at = std::filesystem::path(at).lexically_normal().string();
                  }
                  // Only one link is followed. Since `links` is not searched here, a link to
                  // another link looks like one whose target is missing.
                  look.exists = files.count(at) || folders.count(at);
                  return look;
                },
            .now = [this] { return now; },
            .current_folder = [] { return std::string("/bbs/board"); },
            .live_door = [this](const std::string&) { return live_pid; }};
  }
};

// The report with its lines carried over joined again, to find a phrase
// in it wherever the line broke.
std::string Flat(const std::string& report) {
  std::string flat;
  for (size_t i = 0; i < report.size(); ++i) {
    // Two spaces after a newline mark a carried-over line, whether it is a row's indent of 13 or a
    // warning's indent of 2. At the report's last newline, i + 1 equals the size, which compare()
    // accepts, and the empty rest does not match.
    if (report[i] == '\n' && report.compare(i + 1, 2, "  ") == 0) {
      flat += ' ';
      // Stops one short of the next text because the loop's ++i steps onto it. Thus "for remote",
      // a newline, 13 spaces and "callers too" become "for remote callers too".
      i = report.find_first_not_of(' ', i + 1) - 1;
    } else {
      flat += report[i];
    }
  }
  return flat;
}

// Only standard input and output are open in these two maps; any other handle reads as closed
// until With() adds it.
const std::map<long, Kind> kTerminal = {{0, Kind::kTerminal}, {1, Kind::kTerminal}};
const std::map<long, Kind> kDevNull = {{0, Kind::kDevice}, {1, Kind::kDevice}};

// Takes the map by value, so the shared constants above stay as they are for the other cases. An
// entry already there for `fd` is replaced.
std::map<long, Kind> With(std::map<long, Kind> kinds, long fd, Kind kind) {
  kinds[fd] = kind;
  return kinds;
}

TEST(LaunchPlanTest, DecidesTheLineAndRefusesWhatCannotWork) {
  // DOOR32.SYS naming handle 6, as WWIV writes it.
  const std::string door32 =
      "0\n6\n38400\nWWIV 5.9.0\n1\nSam Sysop\nSAM SYSOP\n255\n15180\n1\n1\n";
  // The rows fix both sides of the age limit: 60 s is accepted and 61 s refused, a
  // ZANTIVO_DROP_AGE of "600" lets 500 s through, and "any" lets three days through. A file dated
  // 30 s ahead is also accepted, so a small clock change does not stop a launch.
  static const struct {
    const char* label;
    std::map<long, Kind> descriptors;
    const char* line_setting;
    std::optional<long> age;
    const char* age_setting;
    bool door_runs;
    bool writable;
    const char* line;           // the line chosen
    bool works;
    // Looked for in the flattened report. An empty string asks for nothing, so such a row does not
    // prove that the report is free of warnings.
    const char* text;           // in a warning or problem, or empty
    std::vector<int> caller;    // the caller's descriptors
  } kCases[] = {
      {"socket, stdin /dev/null (WWIV Normal)", With(kDevNull, 6, Kind::kSocket),
       nullptr, 5, nullptr, true, true, "socket:6", true, "", {6}},
      {"terminal beside a live socket (WWIV STDIO)", With(kTerminal, 6, Kind::kSocket),
       nullptr, 5, nullptr, true, true, "stdio", true,
       "set ZANTIVO_LINE=socket:6", {0, 1}},
      {"the sysop names the socket beside the terminal",
       With(kTerminal, 6, Kind::kSocket), "socket:6", 5, nullptr, true, true,
       "socket:6", true, "", {6}},
      {"terminal, handle not open", kTerminal, nullptr, 5, nullptr, true, true, "stdio",
       true, "line 2 names handle 6, which is not open here", {0, 1}},
      {"/dev/null and no socket", kDevNull, nullptr, 5, nullptr, true, true, "stdio",
       false, "standard input is a device that is no terminal", {0, 1}},
      {"a pipe is a line", {{0, Kind::kPipe}, {1, Kind::kPipe}}, nullptr, 5, nullptr,
       true, true, "stdio", true, "", {0, 1}},
      {"stale", kTerminal, nullptr, 61, nullptr, true, true, "stdio", false,
       "was written 61 s ago, before this call", {0, 1}},
      {"a minute old is still this call's", kTerminal, nullptr, 60, nullptr, true, true,
       "stdio", true, "", {0, 1}},
      {"stale, meant", kTerminal, nullptr, 86400 * 3, "any", true, true, "stdio", true,
       "", {0, 1}},
      {"stale under a wider bound", kTerminal, nullptr, 500, "600", true, true, "stdio",
       true, "", {0, 1}},
      {"a bound that is no number", kTerminal, nullptr, 5, "-3", true, true, "stdio",
       false, "ZANTIVO_DROP_AGE=-3 is neither", {0, 1}},
      {"a clock set back", kTerminal, nullptr, -30, nullptr, true, true, "stdio", true,
       "", {0, 1}},
      {"a door that cannot run", kTerminal, nullptr, 5, nullptr, false, true, "stdio",
       false, "the door /usr/bin/zantivo is not a program", {0, 1}},
      {"a home it cannot write", kTerminal, nullptr, 5, nullptr, true, false, "stdio",
       false, "cannot write in", {0, 1}},
      {"a named socket that is not there", kTerminal, "socket:9", 5, nullptr, true,
       true, "socket:9", false, "socket:9 is no open socket here", {9}},
      {"connect: reaches no descriptor of ours", kDevNull, "connect:127.0.0.1:9", 5,
       nullptr, true, true, "connect:127.0.0.1:9", true, "", {}},
  };
  const FakeFolder dir;
  for (const auto& c : kCases) {
    // Filled by position; the members after folder_writable keep their defaults, so these cases
    // have an existing home, no earlier reading and no live door.
    FakeSystem system{c.descriptors, c.age, c.door_runs, c.writable};
    system.files[dir.File("door32.sys")] = door32;
    LaunchRequest request{.drop = dir.File("door32.sys"), .home = dir.File("home")};
    request.line_setting = c.line_setting;
    request.age_setting = c.age_setting;
    const LaunchPlan plan = PlanLaunch(request, system.Get());
    // Checked for refused plans too: the line stays as the sysop named it, for example "socket:9",
    // even where that socket is not open.
    EXPECT_EQ(plan.line, c.line) << c.label;
    EXPECT_EQ(plan.Works(), c.works) << c.label << "\n" << DescribePlan(plan);
    // These are the descriptors that messages must keep off, so they follow the chosen line: {6}
    // for socket:6, and none for a connect: line, which leaves standard output free.
    EXPECT_EQ(plan.caller_descriptors, c.caller) << c.label;
    if (*c.text) {
      EXPECT_NE(Flat(DescribePlan(plan)).find(c.text), std::string::npos)
          << c.label << "\n" << DescribePlan(plan);
    }
    // Works() is also false when `failure` is set, so this makes sure the refusal came as a
    // problem, with the drop file itself read.
    if (!c.works) {
      EXPECT_FALSE(plan.problems.empty()) << c.label;
    }
  }
}

// Every row of --check's report, as the README shows it for a WWIV call,
// and what the launch then does: the plan is all the launcher carries out.
TEST(LaunchPlanTest, TheReportHasEveryRowAndThePlanEveryStepOfTheLaunch) {
  const FakeFolder dir;
  const std::string drop = dir.File("door32.sys");
  const std::string home = dir.File("zantivo");
  FakeSystem system{With(kDevNull, 6, Kind::kSocket), 0};
  system.files[drop] =
      "0\n6\n38400\nWWIV 5.9.0\n1\nCarl Gambler\nCARL\n255\n480\n1\n2\n";
  // Needed because this home is not named "home", so is_folder finds it only in this set.
  system.folders.insert(home);
  const LaunchPlan plan = PlanLaunch({.drop = drop, .home = home}, system.Get());
  EXPECT_EQ(DescribePlan(plan),
            "drop file:   " + drop + "\n"
            "format:      DOOR32.SYS\n"
            "age:         written 0 s ago; at most 60 s\n"
            "board:       WWIV, from line 4 \"WWIV 5.9.0\"\n"
            "caller:      Carl Gambler\n"
            "visit:       remote: the drop file says local, as boards write it "
            "for remote\n"
            "             callers too (--local asks for a local visit)\n"
            "line:        socket:6 (DOOR32.SYS line 2 names handle 6, an open "
            "socket here)\n"
            "minutes:     8 (line 9 in seconds, as WWIV writes it: 480)\n"
            "node:        2, folder " + home + "/node2\n"
            "ledger:      " + home + "/pkr.dat (made on the first visit);\n"
            "             " + home + "/node2/pkr.dat will link to ../pkr.dat\n"
            "door:        /usr/bin/zantivo\n"
            "quirk: WWIV: line 9 is the time left in seconds; 480 read as 8 "
            "minutes\n"
            "quirk: the drop file's \"local\" is not taken as a local visit\n"
            "quirk: line 1 gives comm type 0, but line 2's handle is a live "
            "socket: the\n"
            "  caller is there\n"
            "result:      a launch would work (exit 0)\n");
  // No drop file: nothing is planned but the refusal and where it is told.
  const LaunchPlan none =
      PlanLaunch({.drop = dir.File("missing.sys"), .home = home}, system.Get());
  EXPECT_FALSE(none.Works());
  EXPECT_NE(DescribePlan(none).find("the launch would stop here (exit 1)"),
            std::string::npos) << DescribePlan(none);
  EXPECT_EQ(none.caller_descriptors, (std::vector<int>{0, 1}));
  // The log's path comes from the home alone, so it is known even when no drop file could be read
  // and the refusal still has a place to be logged.
  EXPECT_EQ(none.log_path, home + "/zantivo.log");

  // An ASSERT, since the lines below index into the vector and would read past its end if it were
  // shorter.
  ASSERT_EQ(plan.node_files.size(), 2u);
  EXPECT_EQ(plan.node_files[0].path, home + "/node2/caller.txt");
  EXPECT_EQ(plan.node_files[0].text, CallerFileLine(*plan.info));
  EXPECT_EQ(plan.node_files[1].path, home + "/node2/pkr.cfg");
  EXPECT_EQ(plan.node_files[1].text, NodeConfig(*plan.info));
  EXPECT_EQ(plan.ledger_link, home + "/node2/pkr.dat");
  EXPECT_EQ(plan.log_path, home + "/zantivo.log");
  // The order of the pairs counts in this comparison. ZANTIVO_BULLETIN is absent because the
  // request leaves bulletin_setting null.
  EXPECT_EQ(plan.door_environment,
            (std::vector<std::pair<std::string, std::string>>{
                {"ZANTIVO_LINE", "socket:6"},
                {"ZANTIVO_LOG", home + "/zantivo.log"},
                {"ZANTIVO_NODE", "2"}}));
}

// The ledger row for each thing a node's pkr.dat can be, and the link the
// launch makes only where there is none.
TEST(LaunchPlanTest, KeepsWhateverLedgerTheNodeHas) {
  static const struct {
    const char* label;
    // Three states in one pointer: null puts nothing at the path, "" puts a plain file there, and
    // any other text puts a link with that target.
    const char* link;  // what the node's pkr.dat links to; "" a file, null none
    const char* ledger;  // the row, with H for the home
    bool linked;       // the launch makes the link
    const char* warning;
  } kCases[] = {
      {"none yet", nullptr,
       "H/pkr.dat (made on the first visit); H/node1/pkr.dat will link to "
       "../pkr.dat", true, ""},
      {"the shared one", "../pkr.dat",
       "H/pkr.dat (made on the first visit) through the link H/node1/pkr.dat",
       false, ""},
      {"a link elsewhere", "/srv/other.dat",
       "H/node1/pkr.dat, a link to /srv/other.dat", false,
       "not ../pkr.dat: kept, as the sysop set it"},
      {"a file of its own", "", "H/node1/pkr.dat, a file of its own", false,
       "is a ledger of its own"},
  };
  for (const auto& c : kCases) {
    const FakeFolder dir;
    const std::string home = dir.File("home");
    FakeSystem system{With(kDevNull, 6, Kind::kSocket)};
    system.folders.insert(home + "/node1");
    if (c.link != nullptr && *c.link) {
      // No case puts the shared ledger itself in `files`, so even the link to "../pkr.dat" leads
      // to nothing yet. That is why its row still says "made on the first visit".
      system.links[home + "/node1/pkr.dat"] = c.link;
    } else if (c.link != nullptr) {
      system.files[home + "/node1/pkr.dat"] = "";
    }
    system.files[dir.File("door32.sys")] =
        "0\n6\n38400\nWWIV 5.9.0\n1\nSam Sysop\nSAM SYSOP\n255\n15180\n1\n1\n";
    const LaunchPlan plan =
        PlanLaunch({.drop = dir.File("door32.sys"), .home = home}, system.Get());
    std::string ledger = c.ledger;
    // Replaces just the "H" and keeps the slash, then moves on by the length of what it put in, so
    // the search goes on behind the inserted path. The "none yet" row has two marks to fill.
    for (size_t at = 0; (at = ledger.find("H/", at)) != std::string::npos;
         at += home.size()) {
      ledger.replace(at, 1, home);
    }
    EXPECT_EQ(plan.ledger_why, ledger) << c.label;
    // An empty ledger_link tells the launch to leave the node's pkr.dat alone, so only the row
    // with nothing there may have one set.
    EXPECT_EQ(plan.ledger_link.empty(), !c.linked) << c.label;
    if (*c.warning) {
      EXPECT_NE(Flat(DescribePlan(plan)).find(c.warning), std::string::npos)
          << c.label << "\n" << DescribePlan(plan);
    }
  }
}

// Plans two drop files of different formats on one fake. DORINFO1.DEF has the name on two lines,
// which the warning shows joined as "CARL GAMBLER".
TEST(LaunchPlanTest, WarnsOfUpperCaseNamesAndUnknownNodes) {
  const FakeFolder dir;
  FakeSystem system{kTerminal};
  system.files[dir.File("dorinfo1.def")] =
      ("B\r\nS\r\nNLN\r\nCOM1\r\n57600 BAUD,8,N,1\r\n 0\r\nCARL\r\nGAMBLER\r\n"
            "Loopback\r\n1\r\n255\r\n299\r\n-1\r\n");
  // Lines 1-19 of a CHAIN.TXT whose log name is no instance's.
  system.files[dir.File("chain.txt")] =
      "1\nAL\nAl Bo\n\n1\nM\n1\n1\n80\n25\n10\n0\n0\n1\n1\n600\ng\nd\nx.log\n";
  LaunchRequest request{.drop = dir.File("dorinfo1.def"), .home = dir.File("home")};
  std::string report = Flat(DescribePlan(PlanLaunch(request, system.Get())));
  EXPECT_NE(report.find("warning: the caller's name \"CARL GAMBLER\" is all upper case"),
            std::string::npos) << report;

  request.drop = dir.File("chain.txt");
  const LaunchPlan plan = PlanLaunch(request, system.Get());
  report = Flat(DescribePlan(plan));
  EXPECT_TRUE(plan.Works()) << report;
  EXPECT_NE(report.find("warning: CHAIN.TXT names no node here, so node 1"),
            std::string::npos) << report;
  // The name "Al Bo" is in mixed case, so the upper-case "AL" on the line before it must not bring
  // up the warning.
  EXPECT_EQ(report.find("upper case"), std::string::npos) << report;
}

}  // namespace
}  // namespace zantivo

namespace zantivo {
namespace {

// What the door would refuse, or what would seat the wrong caller, the plan
// refuses first; what it can live with it warns of.
TEST(LaunchPlanTest, RefusesWhatTheDoorWouldRefuseAndWarnsOfTheRest) {
  const std::string door32 =
      "2\n-1\n38400\nSynchronet 3.20\n1\nNora Player\nNora\n255\n30\n1\n2\n";
  // The record of drop files read, with this one, as the fake identifies
  // it, read 20 s ago.
  const std::string seen = "1 2 3 4 5 100\n8 77 300 1000 5 4980\n";
  static const struct {
    const char* label;
    // Runs after the defaults are in place and before PlanLaunch, so each row changes only what it
    // is about.
    std::function<void(FakeSystem&, LaunchRequest&)> set_up;
    bool works;
    const char* text;  // in the report, or empty
  } kCases[] = {
      {"a home that is not there",
       [](FakeSystem& s, LaunchRequest&) { s.home_exists = false; }, false,
       "home does not exist"},
      {"ZANTIVO_LINE with the board's placeholder",
       [](FakeSystem&, LaunchRequest& r) {
         r.line_setting = "connect:127.0.0.1:{srvport}";
       },
       false, "\"connect:127.0.0.1:{srvport}\" still holds the board's "
              "placeholder {srvport}, left unfilled"},
      {"a home with a placeholder",
       [](FakeSystem&, LaunchRequest& r) { r.home = "/bbs/%H"; }, false,
       "DOOR_HOME \"/bbs/%H\" still holds the board's placeholder %H"},
      {"port -1", [](FakeSystem&, LaunchRequest& r) { r.line_setting = "connect:h:-1"; },
       false, "the port \"-1\" is no number from 1 to 65535"},
      {"port 99999",
       [](FakeSystem&, LaunchRequest& r) { r.line_setting = "connect:[::1]:99999"; },
       false, "the port \"99999\" is no number"},
      {"port 0", [](FakeSystem&, LaunchRequest& r) { r.line_setting = "connect:h:0"; },
       false, "the port \"0\""},
      {"no port", [](FakeSystem&, LaunchRequest& r) { r.line_setting = "connect:h"; },
       false, "the port \"\""},
      {"port 65535 and a service's name are the door's to look up",
       [](FakeSystem&, LaunchRequest& r) { r.line_setting = "connect:[::1]:65535"; },
       true, ""},
      {"a service's name",
       [](FakeSystem&, LaunchRequest& r) { r.line_setting = "connect:bbs:telnet"; },
       true, ""},
      {"dated a year ahead", [](FakeSystem& s, LaunchRequest&) { s.age = -86400 * 365; },
       false, "is dated 365 days ahead of the clock"},
      {"dated ahead, taken when meant",
       [](FakeSystem& s, LaunchRequest& r) {
         // 365 days ahead is refused by default, unlike the 30 s ahead accepted in the earlier
         // table; "any" turns that check off as well.
         s.age = -86400 * 365;
         r.age_setting = "any";
       },
       true, ""},
      {"a file a launch has read before",
       [seen](FakeSystem& s, LaunchRequest&) { s.seen = seen; }, false,
       "was read for a visit 20 s ago and no board has written it since: it is "
       "what that visit left, and would seat its caller, \"Nora Player\""},
      {"the same path written anew",
       [seen](FakeSystem& s, LaunchRequest&) {
         // The record holds 8 77 300 1000 5, in the order of FileIdentity's fields, then the time
         // of reading. Changing the nanoseconds from 5 to 6 is enough to make the identities
         // unequal, so the file counts as written anew.
         s.seen = seen;
         s.identity->written_nanoseconds = 6;
       },
       true, ""},
      {"a damaged record costs nothing but its line",
       [](FakeSystem& s, LaunchRequest&) { s.seen = "8 77\nrubbish\n\n"; }, true, ""},
      {"a live door in the node's folder",
       [](FakeSystem& s, LaunchRequest&) { s.live_pid = "4242"; }, false,
       "node 2 (H/node2) has a live door, pid 4242, and D pointed there"},
      {"a live door whose pid is unknown",
       [](FakeSystem& s, LaunchRequest&) { s.live_pid = ""; }, false,
       "has a live door, and"},
  };
  const FakeFolder dir;
  const std::string drop = dir.File("door32.sys");
  for (const auto& c : kCases) {
    FakeSystem system{kTerminal};
    system.files[drop] = door32;
    LaunchRequest request{.drop = drop, .home = dir.File("home")};
    c.set_up(system, request);
    const LaunchPlan plan = PlanLaunch(request, system.Get());
    const std::string report = Flat(DescribePlan(plan));
    EXPECT_EQ(plan.Works(), c.works) << c.label << "\n" << report;
    std::string text = c.text;
    // Fills in the real paths for the marks in the expected text. Each mark carries its slash or
    // space so that a lone letter inside a word is not taken for it, and only its first occurrence
    // is replaced.
    for (const auto& [mark, path] :
         {std::pair{std::string("H/"), dir.File("home") + "/"},
          std::pair{std::string("D "), drop + " "}}) {
      if (size_t at = text.find(mark); at != std::string::npos) {
        text.replace(at, mark.size(), path);
      }
    }
    // An empty text is found in any report, so for those rows the verdict and the record below are
    // the real checks.
    EXPECT_NE(report.find(text), std::string::npos) << c.label << "\n" << report;
    // Only a plan that starts the door keeps its file in the record.
    EXPECT_EQ(plan.seen_record.path.empty(), !c.works) << c.label;
  }
}

TEST(LaunchPlanTest, TheRecordOfFilesReadKeepsADayAndGainsThisOne) {
  const FakeFolder dir;
  FakeSystem system{kTerminal};
  system.files[dir.File("door32.sys")] = "2\n-1\n0\nB\n1\nAl Bo\nAl\n1\n30\n1\n1\n";
  // With a day of 86400 s, what was read before 113600 is dropped: the entry read at 100 goes,
  // while the one read at 190000, 10000 s ago, stays.
  system.now = 200000;
  system.seen = "1 2 3 4 5 100\n1 2 3 4 6 190000\n";
  const LaunchPlan plan = PlanLaunch(
      {.drop = dir.File("door32.sys"), .home = dir.File("home")}, system.Get());
  EXPECT_EQ(plan.seen_record.path, dir.File("home") + "/" + kSeenDropFiles);
  // The new entry goes at the end, with `now` as its time of reading. The kept entry differs from
  // the dropped one only in its nanoseconds, so entries are told apart by the whole identity.
  EXPECT_EQ(plan.seen_record.text, "1 2 3 4 6 190000\n8 77 300 1000 5 200000\n");
}

// A node folder that cannot be looked into is a reason, not a ledger to
// make: the door would fail on it.
TEST(LaunchPlanTest, ALedgerThatCannotBeLookedAtIsAProblemWithItsReason) {
  const FakeFolder dir;
  const std::string home = dir.File("home");
  FakeSystem system{kTerminal};
  // The same path is a plain file here, so nothing can be inside it; the error on the next line
  // gives the ledger look the matching reason.
  system.files[home + "/node1"] = "a file where the node's folder goes";
  system.look_errors[home + "/node1/pkr.dat"] = "Not a directory";
  system.files[dir.File("door32.sys")] = "2\n-1\n0\nB\n1\nAl Bo\nAl\n1\n30\n1\n1\n";
  const LaunchPlan plan =
      PlanLaunch({.drop = dir.File("door32.sys"), .home = home}, system.Get());
  EXPECT_FALSE(plan.Works());
  EXPECT_NE(Flat(DescribePlan(plan))
                .find("problem: cannot look at " + home + "/node1/pkr.dat: Not a directory"),
            std::string::npos)
      << DescribePlan(plan);
}

// A stale file's caller is the file's, never the one calling: the log
// must not name him as the caller.
TEST(LaunchPlanTest, AnOldFileIsMarkedSoItsCallerIsNotTakenForTheOneCalling) {
  const FakeFolder dir;
  LaunchRequest request{.drop = dir.File("door32.sys"), .home = dir.File("home")};
  FakeSystem fresh{kTerminal};
  fresh.files[request.drop] = "2\n-1\n0\nB\n1\nAl Bo\nAl\n1\n30\n1\n1\n";
  EXPECT_FALSE(PlanLaunch(request, fresh.Get()).drop_is_old);
  // 600 s is past the 60 s limit and no age setting widens it. The files are copied from the first
  // fake, so age is the only thing that differs between the two plans.
  FakeSystem stale{kTerminal, 600};
  stale.files = fresh.files;
  EXPECT_TRUE(PlanLaunch(request, stale.Get()).drop_is_old);
}

// The door runs in the node's folder: a relative log or bulletin would
// name another file there, so each is passed on whole.
TEST(LaunchPlanTest, PathsThatArePassedOnAreMadeWhole) {
  const FakeFolder dir;
  FakeSystem system{kTerminal};
  system.files[dir.File("door32.sys")] = "2\n-1\n0\nB\n1\nAl Bo\nAl\n1\n30\n1\n1\n";
  LaunchRequest request{.drop = dir.File("door32.sys"), .home = "home"};
  // The ".." must be gone from the result: it is folded as text, with no "logs" folder needed on
  // the fake.
  request.log_setting = "logs/../zantivo.log";
  request.bulletin_setting = "bulletin.ans";
  const LaunchPlan plan = PlanLaunch(request, system.Get());
  EXPECT_EQ(plan.home, "/bbs/board/home");
  EXPECT_EQ(plan.log_path, "/bbs/board/zantivo.log");
  // The bulletin comes after the node, and only because this request sets it. Log and bulletin are
  // both completed from the launcher's current folder, not from the home or the node's folder.
  EXPECT_EQ(plan.door_environment,
            (std::vector<std::pair<std::string, std::string>>{
                {"ZANTIVO_LINE", "stdio"},
                {"ZANTIVO_LOG", "/bbs/board/zantivo.log"},
                {"ZANTIVO_NODE", "1"},
                {"ZANTIVO_BULLETIN", "/bbs/board/bulletin.ans"}}));
}

// Every line of the report fits an 80-column screen, and none carries a
// control byte from the drop file or the paths.
TEST(LaunchPlanTest, TheReportFitsTheScreenAndCarriesNoControlBytes) {
  const FakeFolder dir;
  // Makes a path of 85 characters, longer than a whole screen line, so the report has to place it
  // without cutting it.
  const std::string home = dir.File("home") + std::string(70, 'h');
  const std::string drop = dir.File("door32.sys");
  FakeSystem system{kTerminal};
  // The caller's board name holds an escape, a bell and the byte 0x9b. The literal is split after
  // \x9b because the digits "31" would otherwise be read as part of the hex escape.
  system.files[drop] =
      "2\n-1\n0\nEvil\x1b[2J\x07\x9b" "31m BBS\n1\nAl Bo\nAl\n1\n30\n1\nx\n";
  // Makes the plan complain of the door, so that the door's path, with its own control bytes, is
  // part of the report being checked.
  system.door_runs = false;
  LaunchRequest request{.drop = drop, .home = home};
  request.door_setting = "/opt/door\x1b]0;t\x07";
  const std::string report = DescribePlan(PlanLaunch(request, system.Get()));
  size_t start = 0;
  for (size_t end; (end = report.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = report.substr(start, end - start);
    // A path longer than a line is on one of its own (after the row's
    // name, if first), and whole.
    EXPECT_TRUE(line.size() <= 80 ||
                line.find_first_not_of(' ', line.find(':') + 1) ==
                    line.find('/'))
        << line;
    // Read as unsigned, since with a signed char the bytes from 128 up would be negative and fail
    // the first test. Refused are 0 to 31, 127 and the second control range, 128 to 159.
    for (unsigned char c : line) {
      EXPECT_TRUE(c >= 32 && c != 127 && (c < 128 || c >= 160)) << line;
    }
  }
  EXPECT_NE(report.find("\nnode:        1, folder\n             " + home + "/node1\n"),
            std::string::npos) << report;
  // Each control byte becomes one space, so the bell and 0x9b side by side leave two, and the
  // printable rest of the sequences stays.
  EXPECT_NE(Flat(report).find("line 4 \"Evil [2J  31m BBS\""), std::string::npos)
      << report;
  EXPECT_NE(Flat(report).find("warning: DOOR32.SYS line 11 gives node \"x\", not "
                              "a number from 1 to 9999, so node 1"),
            std::string::npos) << report;
}

}  // namespace
}  // namespace zantivo
