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
// Every door is asked at once and given kConsoleAnswerMs; one that does not
// answer, or that this user may not reach, is named on standard error and
// makes the exit code 1.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "console/connection.h"
#include "tools/console_list.h"

namespace fs = std::filesystem;

namespace {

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

// Whether `folder` has a console socket, as far as this user may see: a
// folder it may not search may well have one.
enum class Socket { kNone, kThere, kHidden };

Socket SocketOf(const fs::path& folder) {
  std::error_code failed;
  const fs::file_status status = fs::symlink_status(SocketIn(folder), failed);
  if (failed == std::errc::permission_denied) return Socket::kHidden;
  return fs::exists(status) ? Socket::kThere : Socket::kNone;
}

std::string Denied(const fs::path& place) {
  return place.string() + ": permission denied: run as the door's user";
}

// The visits in play under `home`, by node number, asked all at once.
// Why a node with a socket did not answer goes into `problems`, one line
// each; a socket nobody listens on (a door that was killed, the next one
// replaces it) is passed over.
std::vector<zantivo::NodeVisit> VisitsIn(const fs::path& home,
                                         std::vector<std::string>* problems) {
  std::vector<std::pair<int, fs::path>> nodes;
  std::error_code failed;
  fs::directory_iterator entries(home, failed);
  if (failed) {
    problems->push_back(failed == std::errc::permission_denied
                            ? Denied(home)
                            : home.string() + ": " + failed.message());
    return {};
  }
  for (const fs::directory_entry& entry : entries) {
    std::optional<int> node = zantivo::NodeNumber(entry.path().filename());
    if (node && entry.is_directory(failed) &&
        SocketOf(entry.path()) != Socket::kNone) {
      nodes.push_back({*node, entry.path()});
    }
  }
  std::sort(nodes.begin(), nodes.end());
  std::vector<std::string> sockets;
  for (const auto& [node, folder] : nodes) sockets.push_back(SocketIn(folder));
  const std::vector<zantivo::StatusAnswer> answers =
      zantivo::QueryConsoleStatuses(sockets);
  std::vector<zantivo::NodeVisit> visits;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (answers[i].served) {
      visits.push_back({nodes[i].first, nodes[i].second, *answers[i].served});
    } else if (answers[i].failure != zantivo::ConsoleFailure::kNoVisit) {
      problems->push_back(answers[i].error);
    }
  }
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

  // A node folder: its one visit. One this user may not look into is
  // taken as one, so that the sysop hears why rather than of no visit.
  if (SocketOf(place) != Socket::kNone) {
    const std::string folder_name = fs::absolute(place, failed).filename();
    const std::string name = folder_name.empty() ? place.string() : folder_name;
    if (!list_only) return Attach(place, name);
    const zantivo::StatusAnswer answer =
        zantivo::QueryConsoleStatuses({SocketIn(place)}).front();
    if (!answer.served) return Fail(answer.error);
    std::fputs(
        zantivo::FormatNodeList({{zantivo::NodeNumber(folder_name).value_or(0),
                                  place.string(), *answer.served}})
            .c_str(),
        stdout);
    return 0;
  }

  std::vector<std::string> problems;
  std::vector<zantivo::NodeVisit> visits = VisitsIn(place, &problems);
  if (list_only || !visits.empty()) {
    std::fputs(zantivo::FormatNodeList(visits).c_str(), stdout);
    std::fflush(stdout);
  }
  for (const std::string& problem : problems) Fail(problem);
  if (list_only) return problems.empty() ? 0 : 1;
  if (visits.empty()) {
    return problems.empty() ? Fail("no visit in play in " + place.string()) : 1;
  }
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
