#ifndef ZANTIVO_LAUNCHER_LAUNCH_PLAN_H_
#define ZANTIVO_LAUNCHER_LAUNCH_PLAN_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/drop_file.h"
#include "platform/process/process.h"
#include "platform/status.h"

namespace zantivo {

// What the sysop gave the launcher.
struct LaunchRequest {
  std::string drop;          // DROPFILE or FOLDER
  std::string home;          // DOOR_HOME, or empty
  bool local = false;        // --local: the visit is at the board's console
  // The environment the launch sees; null when unset.
  const char* home_setting = nullptr;  // ZANTIVO_HOME
  const char* line_setting = nullptr;  // ZANTIVO_LINE
  const char* door_setting = nullptr;  // ZANTIVO_DOOR
  const char* age_setting = nullptr;   // ZANTIVO_DROP_AGE
  const char* log_setting = nullptr;   // ZANTIVO_LOG
  const char* bulletin_setting = nullptr;  // ZANTIVO_BULLETIN
};

// What tells one drop file from another, or from the same file written
// again: a board that writes it anew gives it a new time at least.
struct FileIdentity {
  unsigned long long device = 0, inode = 0;
  long long size = 0, written_seconds = 0;
  long written_nanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The door home's record of the drop files launches have read, so that a
// file left by one visit never seats the next: one line a file, its
// identity and when it was read, pruned of what is older than a day.
inline constexpr char kSeenDropFiles[] = "drop-files.seen";
inline constexpr long kSeenForSeconds = 86400;

// Where each node's pkr.dat points: the one ledger in the door home.
inline constexpr char kSharedLedgerLink[] = "../pkr.dat";

// A file the launch puts in the node's folder.
struct NodeFile {
  std::string path;  // absolute
  std::string text;
};

// A drop file written longer ago than this (in seconds) was not written for
// this call: boards write it in the moment before they start the door, so
// an older one is what an earlier visit left behind.
inline constexpr long kMaxDropAgeSeconds = 60;

// Everything a launch would do, worked out without changing anything, so
// that --check and the launch itself cannot disagree.
struct LaunchPlan {
  std::string drop_path;
  std::optional<DropInfo> info;
  std::string home;         // absolute
  std::string node_folder;  // absolute
  std::string line;         // ZANTIVO_LINE for the door
  std::string line_why;
  std::string visit_why;
  std::string ledger_why;
  std::string door;
  // What the launch does, in order: make `node_folder`, write
  // `node_files`, link `ledger_link` to kSharedLedgerLink when it is not
  // empty, then become `door` in the node's folder with `door_environment`.
  std::vector<NodeFile> node_files;
  std::string ledger_link;  // empty: a pkr.dat is there, and kept
  std::vector<std::pair<std::string, std::string>> door_environment;
  // The door home's record of drop files read, with this one added, as
  // the plan found it; empty for a plan that cannot start the door. The
  // launch adds the file again to the record as it finds it under its
  // lock, so two launches at once both keep theirs.
  NodeFile seen_record;
  std::optional<FileIdentity> drop_identity;
  long long read_at = 0;  // when the plan read the drop file
  // The drop file was written for an earlier visit: its caller is not the
  // one calling, and the log must not take him for it.
  bool drop_is_old = false;
  std::string node;      // the node's number, for the log ("" until known)
  std::string log_path;  // the sysop's log of the launcher and the door
  std::optional<long> drop_age;  // seconds since the drop file was written
  std::string age_why;
  // The descriptors that reach the caller on the chosen line, which the
  // sysop's messages must never be written to; until the line is known,
  // standard input and output.
  std::vector<int> caller_descriptors = {0, 1};
  std::vector<std::string> warnings;  // one line each: quirks and problems
  // Why the launch cannot start the door at all (an unreadable drop file);
  // empty when it can.
  std::string failure;
  // Why the door, started, could not reach the caller, keep the balances
  // or tell one caller from another (a line that is not there, a door that
  // will not run, a stale drop file): the launch refuses to start it.
  std::vector<std::string> problems;
  bool Works() const { return failure.empty() && problems.empty(); }
};

// What the plan asks of the system it runs on, so that its decisions can be
// tried on any descriptors, ages and programs.
// What is found at a path. `status` is why it could not be looked at (ok
// when it could, or nothing is there), with the system's reason; it names
// no path, which the plan puts in front.
struct PathLook {
  bool exists = false;
  bool is_link = false;  // looked at without following a link
  std::string target;    // the link's target, when it is one
  Status target_status;  // why the target could not be read
  Status status;
};

struct LaunchSystem {
  std::function<DescriptorKind(long fd)> kind_of;
  std::function<std::optional<long>(const std::string& path)> seconds_since_written;
  std::function<bool(const std::string& path)> is_runnable;
  std::function<bool(const std::string& path)> is_writable_folder;
  std::function<std::string()> program_folder;
  std::function<bool(const std::string& path)> is_folder;
  // The drop file's identity; nothing when it cannot be looked at.
  std::function<std::optional<FileIdentity>(const std::string& path)> identify;
  // A small file's text (the record of drop files read); nothing when
  // there is none.
  std::function<std::optional<std::string>(const std::string& path)> read_text;
  // A drop file's first kLongestDropFile bytes; nothing, with `status` as
  // the sysop reads it ("cannot read PATH: REASON"), when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path,
                                           Status* status)>
      read_drop;
  // The names in `folder`; nothing, with the system's reason in `status`
  // (which names no folder: the plan says which), when it cannot be listed.
  std::function<std::optional<std::vector<std::string>>(
      const std::string& folder, Status* status)>
      list_folder;
  // `path` itself, a link not followed (and its target read).
  std::function<PathLook(const std::string& path)> look_at_link;
  // Whether `path` exists, through links.
  std::function<PathLook(const std::string& path)> look_through;
  std::function<long long()> now;  // seconds since 1970
  std::function<std::string()> current_folder;
  // When a live door holds the node folder's lock: its pid as the lock
  // file gives it ("" when it does not); nothing when the node is free.
  std::function<std::optional<std::string>(const std::string& folder)> live_door;
};

LaunchPlan PlanLaunch(const LaunchRequest& request, const LaunchSystem& system);

// The record of drop files read, `text`, with `id` added as read at `now`
// and what was read longer than kSeenForSeconds ago dropped; `*read_at` is
// set to when `id` was read before, if it was.
std::string AddToSeenRecord(std::string_view text, const FileIdentity& id,
                            long long now, std::optional<long long>* read_at);

// Why the launch is refused when the plan's drop file was read for a
// visit `seconds` ago and not written since.
std::string SeenWhy(const LaunchPlan& plan, long long seconds);

// Why the launch is refused when a live door (pid `pid`, "" when unknown)
// holds the plan's node folder.
std::string LiveDoorWhy(const LaunchPlan& plan, const std::string& pid);

// The report of --check: one "what: found" line each, then the warnings,
// then the verdict.
std::string DescribePlan(const LaunchPlan& plan);

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_LAUNCH_PLAN_H_
