#include "launcher/door_server.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "door/door_config.h"
#include "launcher/boards_file.h"
#include "launcher/rlogin_serve.h"
#include "launcher/service_launch.h"
#include "platform/files/file_system_posix.h"
#include "platform/line/cannot_start.h"
#include "platform/log/sysop_log_posix.h"
#include "platform/process/process.h"

namespace zantivo {
namespace {

// The guest's name from `home`/guest.txt (a caller file), or the default
// guest when there is none.
std::optional<std::string> GuestName(const std::string& home, Status* status) {
  const std::string path = home + "/guest.txt";
  struct stat info;
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return kDefaultGuestName;
  const std::optional<std::string> text =
      PosixFileSystem().ReadTextStart(path, 4096, status);
  if (!text) return std::nullopt;
  const std::string name = ParseCallerInfo(*text).CallerName;
  if (name.empty()) {
    *status = Status::Invalid("", path + " names no caller in columns 15-39");
    return std::nullopt;
  }
  return name;
}

}  // namespace

int ServeTelnet(const std::string& home_given, const ServeSettings& settings) {
  const std::string home = Absolute(home_given);
  const std::string log_path = LogPath(settings, home);
  PosixSysopLog log({.program = "zantivo-node", .path = log_path, .node = ""});
  log.SetCallerDescriptors({0, 1});
  // The caller learns that the game cannot start; the log has why.
  const auto refuse = [&](const std::string& why) {
    log.Write("serve refused: " + why);
    SayCannotStart(1);
    return 1;
  };
  struct stat info;
  if (::stat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return refuse("the door home " + home + " is not a folder");
  }
  if (KindOfDescriptor(0) != DescriptorKind::kSocket) {
    return refuse("standard input is no socket: --serve telnet takes the "
                  "caller's connection there (inetd, systemd Accept=yes)");
  }
  Status status;
  const std::optional<std::string> name = GuestName(home, &status);
  if (!name) return refuse(status.ToString());
  StartDoor(settings, home, log_path, *name, "telnet", "telnet", {});
  SayCannotStart(1);
  return 1;
}

int Serve(const std::vector<std::string>& arguments,
          const ServeSettings& settings) {
  const std::string mode = arguments.empty() ? "" : arguments[0];
  // Where a refusal is told before the caller's home is known: the log the
  // mode would use, so that a service started as root by mistake says so
  // where the sysop looks.
  std::string early_log;
  if (settings.log_setting && *settings.log_setting) {
    early_log = settings.log_setting;
  } else if (mode == "telnet" && arguments.size() == 2) {
    early_log = Absolute(arguments[1]) + "/zantivo.log";
  } else if (mode == "rlogin" && arguments.size() <= 2) {
    Status ignored;
    std::vector<std::string> warnings;
    const std::optional<BoardsFile> file = LoadBoardsFile(
        arguments.size() == 2 ? arguments[1] : kDefaultBoardsFile, &ignored, &warnings);
    if (file) early_log = file->log_path;
  }
  PosixSysopLog log({.program = "zantivo-node", .path = early_log, .node = ""});
  log.SetCallerDescriptors({0, 1});
  if (::geteuid() == 0) {
    log.Write("serve refused: zantivo-node --serve runs doors for remote "
              "callers and never as root: run it as the door's own user");
    // An RLogin client reads a NUL before any text.
    if (mode == "rlogin") TellCaller(std::string(1, '\0'));
    SayCannotStart(1);
    return 1;
  }
  if (mode == "telnet" && arguments.size() == 2) {
    return ServeTelnet(arguments[1], settings);
  }
  if (mode == "rlogin" && arguments.size() <= 2) {
    return ServeRLogin(arguments.size() == 2 ? arguments[1] : kDefaultBoardsFile,
                       settings);
  }
  log.Write("usage: zantivo-node --serve telnet DOOR_HOME | "
            "--serve rlogin [BOARDS_FILE]");
  return 1;
}

}  // namespace zantivo
