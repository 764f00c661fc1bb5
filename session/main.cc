// zantivo: five-card-draw poker door for one caller.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "bulletin/bulletin_files.h"
#include "console/door_consoles.h"
#include "door/visit_end.h"
#include "platform/files/file_system_posix.h"
#include "platform/platform_posix.h"
#include "session/visit.h"
#include "text/help_and_version.h"

namespace {

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

constexpr char kHelp[] =
    "usage: zantivo [--help | --version]\n"
    "The poker door for one caller. A board starts it in a folder holding\n"
    "pkr.cfg and the caller file it names (zantivo-node writes both from the\n"
    "board's drop file); pkr.dat, the ledger, is kept there too. Other\n"
    "arguments are ignored, as boards may add their own.\n"
    "Settings: ZANTIVO_LINE, ZANTIVO_LOG, ZANTIVO_NODE, ZANTIVO_BULLETIN,\n"
    "ZANTIVO_SCREEN, TERM; see zantivo(6).\n";

}  // namespace

int main(int argc, char** argv) {
  // Asked from a shell, never by a board: answered, and no visit starts.
  if (const auto answer = zantivo::HelpOrVersion(argc, argv, "zantivo", kHelp)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  zantivo::PosixPlatformOptions options;
  options.line = Setting("ZANTIVO_LINE");
  // ZANTIVO_CONSOLE is the setting's old name, still read so that no
  // board's set-up breaks; the new name wins.
  for (const char* setting : {"ZANTIVO_SCREEN", "ZANTIVO_CONSOLE"}) {
    if (const char* device = std::getenv(setting)) {
      options.screen_device = device;
      options.screen_device_setting = setting;
      break;
    }
  }
  if (const char* type = std::getenv("TERM")) options.terminal_type = type;
  options.log.path = Setting("ZANTIVO_LOG");
  options.log.node = Setting("ZANTIVO_NODE");
  // The door plays in its own folder (the node's): a visit ended without a
  // word is found there by the next.
  options.log.marks_folder = ".";
  // The sysop attaches to a remote visit with zantivo-console. Declared
  // first, so that it outlives the platform that serves it.
  zantivo::DoorConsoles consoles;
  options.open_remote_sysop = [&consoles](const zantivo::ScreenModel& screen,
                                          zantivo::SysopLog& log,
                                          std::function<int()> minute_of_day) {
    return consoles.Open(screen, log, std::move(minute_of_day));
  };
  std::unique_ptr<zantivo::Platform> platform =
      zantivo::NewPosixPlatform(options);
  try {
    // The ledger's lock is waited for watching the caller and serving the
    // sysop, and for kLedgerLockWaitMs at most.
    const std::unique_ptr<zantivo::FileSystem> files =
        zantivo::NewPosixFileSystem(
            {[&platform](int64_t ms) { return platform->PauseForLock(ms); },
             zantivo::kLedgerLockWaitMs});
    zantivo::Visit visit(*platform, *files);
    visit.line_name = options.line.empty() ? "stdio" : options.line;
    visit.observer = &consoles;
    // Rewritten after the visit's last save, however the visit ends: the
    // standings of this ledger, or of every board of ZANTIVO_LEAGUE's
    // boards file.
    const zantivo::BulletinsAtVisitEnd bulletins(
        *files, visit.ledger.Path,
        visit.ledger.BalanceChanged,
        zantivo::BulletinPaths(Setting("ZANTIVO_BULLETIN")),
        Setting("ZANTIVO_LEAGUE"), platform->Log());
    zantivo::RunVisit(visit);
  } catch (const zantivo::VisitEnded&) {
    // The visit ended from inside a wait or during set-up: its message, if
    // any, has been written, and the log says how.
  } catch (const std::exception& failure) {
    // Whatever went wrong, the terminal is given back and the board sees 0.
    platform->Log().Write(std::string("the door failed: ") + failure.what());
  } catch (...) {
    platform->Log().Write("the door failed");
  }
  platform->Shutdown();
  return 0;
}
