/*
 * Tests the launch plan and its report without a real board, door or caller. FakeSystem answers
 * what PlanLaunch asks through LaunchSystem, while drop files, node folders and links are real
 * ones in a TempDir. Two tests run a table of cases through PlanLaunch, compare fields of the plan
 * and look for a phrase in DescribePlan's text; one compares a whole report word for word, and one
 * looks for warnings. A change of wording in the plan's messages may therefore have to be made
 * here as well.
 */
#include "tools/launch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

using Kind = DescriptorKind;

// A system where the descriptors, the drop file's age and the door program
// are what the case says.
struct FakeSystem {
  // A descriptor that isn't listed counts as closed, so a case names just the ones it has open.
  std::map<long, Kind> descriptors;
  // Five seconds is inside the usual bound of 60, so a case about something else is not refused
  // for its age. An empty optional would stand for an age that can't be told.
  std::optional<long> age = 5;
  bool door_runs = true;
  bool folder_writable = true;

  // The functions hold this and not a copy, so the FakeSystem must outlive the LaunchSystem it
  // gave. The answers about age and permissions ignore the path they are asked about.
  LaunchSystem Get() const {
    return {.kind_of =
                [this](long fd) {
                  auto found = descriptors.find(fd);
                  return found == descriptors.end() ? Kind::kClosed : found->second;
                },
            .seconds_since_written = [this](const std::string&) { return age; },
            .is_runnable = [this](const std::string&) { return door_runs; },
            .is_writable_folder = [this](const std::string&) { return folder_writable; },
            .program_folder = [] { return std::string("/usr/bin"); }};
  }
};

const std::map<long, Kind> kTerminal = {{0, Kind::kTerminal}, {1, Kind::kTerminal}};
const std::map<long, Kind> kDevNull = {{0, Kind::kDevice}, {1, Kind::kDevice}};

// Takes the map by value, so the shared constants stay as they are.
std::map<long, Kind> With(std::map<long, Kind> kinds, long fd, Kind kind) {
  kinds[fd] = kind;
  return kinds;
}

TEST(LaunchPlanTest, DecidesTheLineAndRefusesWhatCannotWork) {
  // DOOR32.SYS naming handle 6, as WWIV writes it.
  const std::string door32 =
      "0\n6\n38400\nWWIV 5.9.0\n1\nSam Sysop\nSAM SYSOP\n255\n15180\n1\n1\n";
  // Null in line_setting or age_setting stands for a variable that isn't set. The ages 60 and 61
  // lie on either side of the bound. The "-3" case has a fresh file of 5 s, so the setting alone
  // makes it fail. With socket:9 the plan is refused yet still names descriptor 9. With connect:
  // the /dev/null on 0 and 1 is no problem, because DescribeStdio doesn't run for that line.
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
  // One drop file serves the whole table: its age comes from FakeSystem, not from the time it was
  // really written.
  TempDir dir;
  WriteFile(dir.File("door32.sys"), door32);
  for (const auto& c : kCases) {
    FakeSystem system{c.descriptors, c.age, c.door_runs, c.writable};
    // Nothing here creates the home, so PlanLaunch has to climb from home/node1 to a folder that
    // exists before it asks whether it can write.
    LaunchRequest request{.drop = dir.File("door32.sys"), .home = dir.File("home")};
    request.line_setting = c.line_setting;
    request.age_setting = c.age_setting;
    const LaunchPlan plan = PlanLaunch(request, system.Get());
    EXPECT_EQ(plan.line, c.line) << c.label;
    EXPECT_EQ(plan.Works(), c.works) << c.label << "\n" << DescribePlan(plan);
    EXPECT_EQ(plan.caller_descriptors, c.caller) << c.label;
    if (*c.text) {
      EXPECT_NE(DescribePlan(plan).find(c.text), std::string::npos)
          << c.label << "\n" << DescribePlan(plan);
    }
    // The drop file is readable in this table, so a refusal has to come from problems. If the file
    // failed to parse, Works could be false with this list empty, and the case would seem right
    // for the wrong reason.
    if (!c.works) {
      EXPECT_FALSE(plan.problems.empty()) << c.label;
    }
  }
}

// Every row of --check's report, as the README shows it for a WWIV call,
// and what the launch then does: the plan is all the launcher carries out.
TEST(LaunchPlanTest, TheReportHasEveryRowAndThePlanEveryStepOfTheLaunch) {
  TempDir dir;
  const std::string drop = dir.File("door32.sys");
  WriteFile(drop, "0\n6\n38400\nWWIV 5.9.0\n1\nCarl Gambler\nCARL\n255\n480\n1\n2\n");
  const std::string home = dir.File("zantivo");
  // The 0 is the age. It is a known age and not an empty optional, so the report says "written 0 s
  // ago" and not "unknown".
  FakeSystem system{With(kDevNull, 6, Kind::kSocket), 0};
  const LaunchPlan plan = PlanLaunch({.drop = drop, .home = home}, system.Get());
  // Compared whole, so the order of the closing lines counts: the board's quirk is found before
  // ChooseTheLine runs, and in there the "local" quirk comes before the comm type. The 8 minutes
  // are 480 seconds divided by 60. "Carl Gambler" has lower-case letters, so no warning about the
  // name may appear.
  EXPECT_EQ(DescribePlan(plan),
            "drop file:   " + drop + "\n"
            "format:      DOOR32.SYS\n"
            "age:         written 0 s ago; at most 60 s\n"
            "board:       WWIV, from line 4 \"WWIV 5.9.0\"\n"
            "caller:      Carl Gambler\n"
            "visit:       remote: the drop file says local, as boards write it "
            "for remote callers too (--local asks for a local visit)\n"
            "line:        socket:6 (DOOR32.SYS line 2 names handle 6, an open "
            "socket here)\n"
            "minutes:     8 (line 9 in seconds, as WWIV writes it: 480)\n"
            "node:        2, folder " + home + "/node2\n"
            "ledger:      " + home + "/pkr.dat (made on the first visit); " +
            home + "/node2/pkr.dat will link to ../pkr.dat\n"
            "door:        /usr/bin/zantivo\n"
            "quirk: WWIV: line 9 is the time left in seconds; 480 read as 8 "
            "minutes\n"
            "quirk: the drop file's \"local\" is not taken as a local visit\n"
            "quirk: line 1 gives comm type 0, but line 2's handle is a live "
            "socket: the caller is there\n"
            "result:      a launch would work (exit 0)\n");
  // No drop file: nothing is planned but the refusal and where it is told.
  const LaunchPlan none =
      PlanLaunch({.drop = dir.File("missing.sys"), .home = home}, system.Get());
  EXPECT_FALSE(none.Works());
  EXPECT_NE(DescribePlan(none).find("the launch would stop here (exit 1)"),
            std::string::npos) << DescribePlan(none);
  // The early return comes before the descriptors are cleared, so the ones a new plan starts with
  // remain.
  EXPECT_EQ(none.caller_descriptors, (std::vector<int>{0, 1}));
  EXPECT_EQ(none.log_path, home + "/zantivo.log");

  // ASSERT and not EXPECT, since the next lines index the list and must not run on a shorter one.
  ASSERT_EQ(plan.node_files.size(), 2u);
  EXPECT_EQ(plan.node_files[0].path, home + "/node2/caller.txt");
  EXPECT_EQ(plan.node_files[0].text, CallerFileLine(*plan.info));
  EXPECT_EQ(plan.node_files[1].path, home + "/node2/pkr.cfg");
  EXPECT_EQ(plan.node_files[1].text, NodeConfig(*plan.info));
  // The home has no node2 folder and hence no pkr.dat in it, so a link is planned.
  EXPECT_EQ(plan.ledger_link, home + "/node2/pkr.dat");
  EXPECT_EQ(plan.log_path, home + "/zantivo.log");
  EXPECT_EQ(plan.door_environment,
            (std::vector<std::pair<std::string, std::string>>{
                {"ZANTIVO_LINE", "socket:6"},
                {"ZANTIVO_LOG", home + "/zantivo.log"},
                {"ZANTIVO_NODE", "2"}}));
}

// The ledger row for each thing a node's pkr.dat can be, and the link the
// launch makes only where there is none.
TEST(LaunchPlanTest, KeepsWhateverLedgerTheNodeHas) {
  // Null and "" differ: null leaves the node without a pkr.dat, "" puts an empty file there. No
  // case makes the home's own pkr.dat, so the "../pkr.dat" link leads nowhere; it must still count
  // as the shared one, which holds because PlanLedger looks at the link itself.
  static const struct {
    const char* label;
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
    // A new folder for each case, or a pkr.dat left by one would be found by the next.
    TempDir dir;
    const std::string home = dir.File("home");
    // The link or file needs its folder first. In the "none yet" case the folder is there and
    // empty, so the missing pkr.dat alone leads to the planned link.
    std::filesystem::create_directories(home + "/node1");
    if (c.link != nullptr && *c.link) {
      std::filesystem::create_symlink(c.link, home + "/node1/pkr.dat");
    } else if (c.link != nullptr) {
      WriteFile(home + "/node1/pkr.dat", "");
    }
    WriteFile(dir.File("door32.sys"),
              "0\n6\n38400\nWWIV 5.9.0\n1\nSam Sysop\nSAM SYSOP\n255\n15180\n1\n1\n");
    FakeSystem system{With(kDevNull, 6, Kind::kSocket)};
    const LaunchPlan plan =
        PlanLaunch({.drop = dir.File("door32.sys"), .home = home}, system.Get());
    std::string ledger = c.ledger;
    // Puts the home in place of each H that stands before a slash. The step then moves past the
    // text just put in, so an "H/" inside the home's own path isn't replaced in turn, which could
    // go on without end. The first row has two to replace.
    for (size_t at = 0; (at = ledger.find("H/", at)) != std::string::npos;
         at += home.size()) {
      ledger.replace(at, 1, home);
    }
    EXPECT_EQ(plan.ledger_why, ledger) << c.label;
    // Checks both ways: a link planned where something already lies fails the case just as a
    // missing one does.
    EXPECT_EQ(plan.ledger_link.empty(), !c.linked) << c.label;
    if (*c.warning) {
      EXPECT_NE(DescribePlan(plan).find(c.warning), std::string::npos)
          << c.label << "\n" << DescribePlan(plan);
    }
  }
}

TEST(LaunchPlanTest, WarnsOfUpperCaseNamesAndUnknownNodes) {
  TempDir dir;
  // First and last name stand on lines of their own here; the warning is expected to quote them
  // joined by a space.
  WriteFile(dir.File("dorinfo1.def"),
            "B\r\nS\r\nNLN\r\nCOM1\r\n57600 BAUD,8,N,1\r\n 0\r\nCARL\r\nGAMBLER\r\n"
            "Loopback\r\n1\r\n255\r\n299\r\n-1\r\n");
  // Lines 1-19 of a CHAIN.TXT whose log name is no instance's.
  WriteFile(dir.File("chain.txt"),
            "1\nAL\nAl Bo\n\n1\nM\n1\n1\n80\n25\n10\n0\n0\n1\n1\n600\ng\nd\nx.log\n");
  // Terminals on 0 and 1 make the line stdio without a problem, so Works can hold below while the
  // warnings are looked for.
  FakeSystem system{kTerminal};
  LaunchRequest request{.drop = dir.File("dorinfo1.def"), .home = dir.File("home")};
  std::string report = DescribePlan(PlanLaunch(request, system.Get()));
  EXPECT_NE(report.find("warning: the caller's name \"CARL GAMBLER\" is all upper case"),
            std::string::npos) << report;

  // Names the file itself and not the folder, so FindDropFile isn't called and the dorinfo1.def
  // beside it plays no part.
  request.drop = dir.File("chain.txt");
  const LaunchPlan plan = PlanLaunch(request, system.Get());
  report = DescribePlan(plan);
  // An unknown node is a warning, not a problem: the plan goes on with node 1.
  EXPECT_TRUE(plan.Works()) << report;
  EXPECT_NE(report.find("warning: CHAIN.TXT names no node here, so node 1"),
            std::string::npos) << report;
  // The caller's name has to be "Al Bo"; taking the "AL" on the line before it would bring the
  // upper-case warning.
  EXPECT_EQ(report.find("upper case"), std::string::npos) << report;
}

}  // namespace
}  // namespace zantivo
