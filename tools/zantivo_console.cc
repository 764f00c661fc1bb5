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
// A folder that several doors share has a socket for each (console.sock and
// console.PID.sock): its visits are listed numbered 1, 2, ... and the one
// chosen is attached to.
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

#include "console/attached_console.h"
#include "console/connection.h"
#include "console/node_list.h"
#include "console/protocol.h"
#include "text/help_and_version.h"

namespace fs = std::filesystem;

namespace {

constexpr char kUsage[] =
    "usage: zantivo-console [--list] [DOOR_HOME | NODE_FOLDER]\n";

constexpr char kHelp[] =
    "usage: zantivo-console [--list] [DOOR_HOME | NODE_FOLDER]\n"
    "       zantivo-console --help | --version\n"
    "Watches and joins a visit in progress: the one in NODE_FOLDER, or one of\n"
    "those under DOOR_HOME (default $ZANTIVO_HOME, else the current folder),\n"
    "chosen from a list. --list prints the visits and ends. See\n"
    "zantivo-console(1).\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "zantivo-console: %s\n", why.c_str());
  return 1;
}

fs::path SocketIn(const fs::path& folder) {
  return folder / zantivo::kConsoleSocketName;
}

// Whether `name` is the socket of a door that found console.sock taken:
// console.PID.sock.
bool IsOwnSocketName(const std::string& name) {
  constexpr std::string_view kFront = "console.", kBack = ".sock";
  if (name.size() <= kFront.size() + kBack.size() ||
      !name.starts_with(kFront) || !name.ends_with(kBack)) {
    return false;
  }
  const std::string_view digits = std::string_view(name).substr(
      kFront.size(), name.size() - kFront.size() - kBack.size());
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Every door's socket in `folder`: console.sock first (if there), then the
// doors' own sockets by process number.
std::vector<std::string> SocketsIn(const fs::path& folder) {
  std::vector<std::string> sockets;
  std::error_code failed;
  if (fs::exists(fs::symlink_status(SocketIn(folder), failed))) {
    sockets.push_back(SocketIn(folder));
  }
  std::vector<std::pair<long long, std::string>> own;
  fs::directory_iterator entries(folder, failed);
  if (!failed) {
    for (const fs::directory_entry& entry : entries) {
      const std::string name = entry.path().filename();
      if (IsOwnSocketName(name)) {
        own.push_back({std::atoll(name.c_str() + 8), entry.path()});
      }
    }
  }
  std::sort(own.begin(), own.end());
  for (const auto& [pid, path] : own) sockets.push_back(path);
  return sockets;
}

// Whether `folder` has a console socket, as far as this user may see: a
// folder it may not search may well have one.
enum class Socket { kNone, kThere, kHidden };

Socket SocketOf(const fs::path& folder) {
  std::error_code failed;
  const fs::file_status status = fs::symlink_status(SocketIn(folder), failed);
  if (failed == std::errc::permission_denied) return Socket::kHidden;
  return !SocketsIn(folder).empty() ? Socket::kThere : Socket::kNone;
}

// A visit in play and the socket its door serves it on.
struct Door {
  zantivo::NodeVisit visit;
  std::string socket;
};

std::string ListOf(const std::vector<Door>& doors) {
  std::vector<zantivo::NodeVisit> visits;
  for (const Door& door : doors) visits.push_back(door.visit);
  return zantivo::FormatNodeList(visits);
}

std::string Denied(const fs::path& place) {
  return place.string() + ": permission denied: run as the door's user";
}

// The visits in play under `home`, by node number, asked all at once.
// Why a node with a socket did not answer goes into `problems`, one line
// each; a socket nobody listens on (a door that was killed, the next one
// replaces it) is passed over.
std::vector<Door> VisitsIn(const fs::path& home,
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
  // Every door of every node (a node folder may hold more than one).
  std::vector<std::string> sockets;
  std::vector<size_t> node_of;
  for (size_t n = 0; n < nodes.size(); ++n) {
    std::vector<std::string> here = SocketsIn(nodes[n].second);
    if (here.empty()) here.push_back(SocketIn(nodes[n].second));  // hidden
    for (std::string& socket : here) {
      sockets.push_back(std::move(socket));
      node_of.push_back(n);
    }
  }
  const std::vector<zantivo::StatusAnswer> answers =
      zantivo::QueryConsoleStatuses(sockets);
  std::vector<Door> visits;
  for (size_t i = 0; i < sockets.size(); ++i) {
    const auto& [node, folder] = nodes[node_of[i]];
    if (answers[i].served) {
      visits.push_back({{node, folder, *answers[i].served}, sockets[i]});
    } else if (answers[i].failure != zantivo::ConsoleFailure::kNoVisit) {
      problems->push_back(answers[i].error.ToString());
    }
  }
  return visits;
}

// The visits of the doors sharing `folder`, numbered 1, 2, ... in the
// order of their sockets. A socket nobody listens on is passed over.
std::vector<Door> VisitsSharing(
    const fs::path& folder, const std::vector<std::string>& sockets,
    std::vector<std::string>* problems) {
  const std::vector<zantivo::StatusAnswer> answers =
      zantivo::QueryConsoleStatuses(sockets);
  std::vector<Door> visits;
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (answers[i].served) {
      const int number = static_cast<int>(visits.size()) + 1;
      visits.push_back({{number, folder, *answers[i].served}, sockets[i]});
    } else if (answers[i].failure != zantivo::ConsoleFailure::kNoVisit) {
      problems->push_back(answers[i].error.ToString());
    }
  }
  return visits;
}

int Attach(const std::string& socket, const std::string& name) {
  zantivo::Status status;
  const std::string outcome =
      zantivo::RunAttachedConsole(socket, name, &status);
  if (!status.ok()) return Fail(status.ToString());
  std::printf("zantivo-console: %s\n", outcome.c_str());
  return 0;
}

// Prints the list and whatever could not be asked; with `list_only` that
// is all, else the sysop picks the visit to watch (`what` names a line of
// the list: "Node", "Visit"). `label` names the visit picked for the
// closing line.
int ListAndChoose(const std::vector<Door>& visits,
                  const std::vector<std::string>& problems, bool list_only,
                  const fs::path& place, const char* what,
                  const std::string& label) {
  if (list_only || !visits.empty()) {
    std::fputs(ListOf(visits).c_str(), stdout);
    std::fflush(stdout);
  }
  for (const std::string& problem : problems) Fail(problem);
  if (list_only) return problems.empty() ? 0 : 1;
  if (visits.empty()) {
    return problems.empty() ? Fail("no visit in play in " + place.string()) : 1;
  }
  for (;;) {
    std::printf("%s to watch [%d], or q to quit: ", what, visits.front().visit.node);
    std::fflush(stdout);
    std::string answer;
    if (!std::getline(std::cin, answer) || answer == "q" || answer == "Q") {
      return 0;
    }
    if (answer.empty()) answer = std::to_string(visits.front().visit.node);
    for (const Door& door : visits) {
      if (std::to_string(door.visit.node) == answer) {
        return Attach(door.socket, label + answer);
      }
    }
    if (std::string(what) == "Node") {
      std::printf("No visit in play on node %s.\n", answer.c_str());
    } else {
      std::printf("No visit numbered %s.\n", answer.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer =
          zantivo::HelpOrVersion(argc, argv, "zantivo-console", kHelp)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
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
    std::vector<std::string> sockets = SocketsIn(place);
    if (sockets.size() > 1) {
      // A folder several doors share: a visit on each socket.
      std::vector<std::string> problems;
      const std::vector<Door> visits = VisitsSharing(place, sockets, &problems);
      if (!list_only && visits.size() == 1 && problems.empty()) {
        return Attach(visits.front().socket, name);
      }
      return ListAndChoose(visits, problems, list_only, place, "Visit",
                           name + " visit ");
    }
    const std::string socket =
        sockets.empty() ? std::string(SocketIn(place)) : sockets.front();
    if (!list_only) return Attach(socket, name);
    const zantivo::StatusAnswer answer =
        zantivo::QueryConsoleStatuses({socket}).front();
    if (!answer.served) return Fail(answer.error.ToString());
    std::fputs(
        zantivo::FormatNodeList({{zantivo::NodeNumber(folder_name).value_or(0),
                                  place.string(), *answer.served}})
            .c_str(),
        stdout);
    return 0;
  }

  std::vector<std::string> problems;
  std::vector<Door> visits = VisitsIn(place, &problems);
  return ListAndChoose(visits, problems, list_only, place, "Node", "node");
}
