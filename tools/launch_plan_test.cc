#include "tools/launch_plan.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

using Kind = DescriptorKind;

// A system where the descriptors, the drop file's age and the door program
// are what the case says.
struct FakeSystem {
  std::map<long, Kind> descriptors;
  std::optional<long> age = 5;
  bool door_runs = true;
  bool folder_writable = true;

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

std::map<long, Kind> With(std::map<long, Kind> kinds, long fd, Kind kind) {
  kinds[fd] = kind;
  return kinds;
}

TEST(LaunchPlanTest, DecidesTheLineAndRefusesWhatCannotWork) {
  // DOOR32.SYS naming handle 6, as WWIV writes it.
  const std::string door32 =
      "0\n6\n38400\nWWIV 5.9.0\n1\nSam Sysop\nSAM SYSOP\n255\n15180\n1\n1\n";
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
      {"connect: reaches no descriptor of ours", kDevNull, "connect:127.0.0.1:9", 5,
       nullptr, true, true, "connect:127.0.0.1:9", true, "", {}},
  };
  TempDir dir;
  WriteFile(dir.File("door32.sys"), door32);
  for (const auto& c : kCases) {
    FakeSystem system{c.descriptors, c.age, c.door_runs, c.writable};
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
    if (!c.works) {
      EXPECT_FALSE(plan.problems.empty()) << c.label;
    }
  }
}

TEST(LaunchPlanTest, WarnsOfUpperCaseNamesAndUnknownNodes) {
  TempDir dir;
  WriteFile(dir.File("dorinfo1.def"),
            "B\r\nS\r\nNLN\r\nCOM1\r\n57600 BAUD,8,N,1\r\n 0\r\nCARL\r\nGAMBLER\r\n"
            "Loopback\r\n1\r\n255\r\n299\r\n-1\r\n");
  // Lines 1-19 of a CHAIN.TXT whose log name is no instance's.
  WriteFile(dir.File("chain.txt"),
            "1\nAL\nAl Bo\n\n1\nM\n1\n1\n80\n25\n10\n0\n0\n1\n1\n600\ng\nd\nx.log\n");
  FakeSystem system{kTerminal};
  LaunchRequest request{.drop = dir.File("dorinfo1.def"), .home = dir.File("home")};
  std::string report = DescribePlan(PlanLaunch(request, system.Get()));
  EXPECT_NE(report.find("warning: the caller's name \"CARL GAMBLER\" is all upper case"),
            std::string::npos) << report;

  request.drop = dir.File("chain.txt");
  const LaunchPlan plan = PlanLaunch(request, system.Get());
  report = DescribePlan(plan);
  EXPECT_TRUE(plan.Works()) << report;
  EXPECT_NE(report.find("warning: CHAIN.TXT names no node here, so node 1"),
            std::string::npos) << report;
  EXPECT_EQ(report.find("upper case"), std::string::npos) << report;
}

}  // namespace
}  // namespace zantivo
