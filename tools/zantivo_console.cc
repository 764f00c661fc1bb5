// zantivo-console: the sysop's console for visits on nodes with no screen
// of their own. Shows a visit's local screen (the dialogue, the status bar)
// in this terminal and passes the sysop's keys to the door: F5 ends the
// visit, F10 opens a chat, Esc closes it, Ctrl-] detaches and leaves the
// visit running.
//
//   zantivo-console [--list] [DOOR_HOME | NODE_FOLDER]
//
// With a node folder, attaches to its visit. With the door's home (default
// $ZANTIVO_HOME, else the current folder), lists the nodes with a visit in
// play and attaches to the one chosen; --list prints the list and exits.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/console_client.h"
#include "tools/console_list.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAnswerMs = 4000;  // a door shows its title for 3 s first

int Usage() {
  std::fprintf(stderr,
               "usage: zantivo-console [--list] [DOOR_HOME | NODE_FOLDER]\n");
  return 2;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "zantivo-console: %s\n", why.c_str());
  return 1;
}

fs::path SocketIn(const fs::path& folder) {
  return folder / zantivo::kConsoleSocketName;
}

bool HasSocket(const fs::path& folder) {
  std::error_code failed;
  return fs::exists(fs::symlink_status(SocketIn(folder), failed));
}

// The visits in play under `home`, by node number. Sockets nobody answers
// on (a door that was killed) are passed over.
std::vector<zantivo::NodeVisit> VisitsIn(const fs::path& home) {
  std::vector<zantivo::NodeVisit> visits;
  std::error_code failed;
  for (const fs::directory_entry& entry :
       fs::directory_iterator(home, failed)) {
    std::optional<int> node = zantivo::NodeNumber(entry.path().filename());
    if (!node || !entry.is_directory(failed) || !HasSocket(entry.path())) {
      continue;
    }
    std::string error;
    std::optional<zantivo::ServedStatus> served =
        zantivo::QueryConsoleStatus(SocketIn(entry.path()), kAnswerMs, &error);
    if (served) visits.push_back({*node, entry.path(), *served});
  }
  std::sort(visits.begin(), visits.end(),
            [](const auto& a, const auto& b) { return a.node < b.node; });
  return visits;
}

int Attach(const fs::path& folder, const std::string& name) {
  bool failed = false;
  const std::string outcome =
      zantivo::RunAttachedConsole(SocketIn(folder), name, &failed);
  if (failed) return Fail(outcome);
  std::printf("zantivo-console: %s\n", outcome.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool list_only = false;
  std::vector<std::string> places;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--list") {
      list_only = true;
    } else if (argument.starts_with("-") || !places.empty()) {
      return Usage();
    } else {
      places.push_back(argument);
    }
  }
  const char* home_setting = std::getenv("ZANTIVO_HOME");
  const fs::path place = !places.empty()
                             ? fs::path(places[0])
                             : fs::path(home_setting ? home_setting : ".");
  std::error_code failed;
  if (!fs::is_directory(place, failed)) {
    return Fail(place.string() + ": not a folder");
  }

  // A node folder: its one visit.
  if (HasSocket(place)) {
    const std::string folder_name = fs::absolute(place, failed).filename();
    const std::string name = folder_name.empty() ? place.string() : folder_name;
    if (!list_only) return Attach(place, name);
    std::string error;
    std::optional<zantivo::ServedStatus> served =
        zantivo::QueryConsoleStatus(SocketIn(place), kAnswerMs, &error);
    if (!served) return Fail(error);
    std::fputs(
        zantivo::FormatNodeList({{zantivo::NodeNumber(folder_name).value_or(0),
                                  place.string(), *served}})
            .c_str(),
        stdout);
    return 0;
  }

  std::vector<zantivo::NodeVisit> visits = VisitsIn(place);
  if (list_only) {
    std::fputs(zantivo::FormatNodeList(visits).c_str(), stdout);
    return 0;
  }
  if (visits.empty()) return Fail("no visit in play in " + place.string());
  std::fputs(zantivo::FormatNodeList(visits).c_str(), stdout);
  for (;;) {
    std::printf("Node to watch [%d], or q to quit: ", visits.front().node);
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer) || answer == "q" || answer == "Q") {
      return 0;
    }
    if (answer.empty()) answer = std::to_string(visits.front().node);
    for (const zantivo::NodeVisit& visit : visits) {
      if (std::to_string(visit.node) == answer) {
        return Attach(visit.folder, "node" + answer);
      }
    }
    std::printf("No visit in play on node %s.\n", answer.c_str());
  }
}
