/*
 * Builds a LaunchSystem from plain functions that ask the running machine, through stat, getcwd,
 * std::filesystem and the helpers it includes. The functions defined here keep nothing between
 * calls, so two questions about one path can get different answers if it changes in between.
 * Failure comes back as a value: an empty optional, false, or a Status inside a PathLook.
 */
#include "launcher/launch_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <filesystem>

#include "launcher/drop_file.h"
#include "platform/files/file_system_posix.h"
#include "platform/process/node_lock.h"
#include "platform/process/process.h"

namespace zantivo {
namespace {

std::optional<FileIdentity> Identify(const std::string& path) {
  // stat follows links, so a link gets the identity of the file it leads to. Any failure, not just
  // a missing file, gives nullopt.
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<unsigned long long>(info.st_dev);
  id.inode = static_cast<unsigned long long>(info.st_ino);
  id.size = static_cast<long long>(info.st_size);
  id.written_seconds = static_cast<long long>(info.st_mtim.tv_sec);
  id.written_nanoseconds = static_cast<long>(info.st_mtim.tv_nsec);
  return id;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string CurrentFolder() {
  char folder[PATH_MAX];
  // getcwd fails when, for instance, the folder was removed or its path does not fit; "." still
  // works as a relative path.
  return ::getcwd(folder, sizeof folder) ? std::string(folder) : ".";
}

// What is missing is no error: the plan makes it or says so.
Status StatusOf(const std::error_code& failed) {
  // ENOENT becomes an OK status, leaving `exists` to tell that nothing is there; EACCES, for
  // example, stays an error.
  const bool missing = failed == std::errc::no_such_file_or_directory;
  return !failed || missing ? Status() : Status::PosixError("", failed.value());
}

PathLook LookAtLink(const std::string& path) {
  PathLook look;
  std::error_code failed;
  // Looks at the link itself, so a dangling link exists here while LookThrough reports it as
  // absent.
  const std::filesystem::file_status status =
      std::filesystem::symlink_status(path, failed);
  look.status = StatusOf(failed);
  look.exists = std::filesystem::exists(status);
  look.is_link = std::filesystem::is_symlink(status);
  if (look.is_link) {
    // read_symlink overwrites `failed`, so the first look's status has to be stored before this.
    look.target = std::filesystem::read_symlink(path, failed).string();
    look.target_status = StatusOf(failed);
  }
  return look;
}

PathLook LookThrough(const std::string& path) {
  PathLook look;
  std::error_code failed;
  look.exists = std::filesystem::exists(path, failed);
  look.status = StatusOf(failed);
  return look;
}

std::optional<std::string> LiveDoor(const std::string& folder) {
  if (!NodeIsLive(folder)) return std::nullopt;
  const std::optional<NodeLockHolder> holder = ReadNodeLockHolder(folder);
  // An empty string means live but with no holder to read, which differs from nullopt, not live.
  return holder ? std::to_string(holder->pid) : "";
}

}  // namespace

LaunchSystem ThisLaunchSystem() {
  // Designated initializers must stay in the order in which LaunchSystem declares its fields.
  return {.kind_of = KindOfDescriptor,
          .seconds_since_written = SecondsSinceWritten,
          .is_runnable = IsRunnable,
          .is_writable_folder = IsWritableFolder,
          .program_folder = ProgramFolder,
          .is_folder = IsFolder,
          .identify = Identify,
          .read_text =
              [](const std::string& path) {
                return PosixFileSystem().ReadTextStart(path, 1 << 20, nullptr);
              },
          .read_drop = ReadDropText,
          .list_folder = ListFolder,
          .look_at_link = LookAtLink,
          .look_through = LookThrough,
          .now = [] { return static_cast<long long>(::time(nullptr)); },
          .current_folder = CurrentFolder,
          .live_door = LiveDoor};
}

}  // namespace zantivo
