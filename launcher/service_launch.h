#ifndef ZANTIVO_LAUNCHER_SERVICE_LAUNCH_H_
#define ZANTIVO_LAUNCHER_SERVICE_LAUNCH_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/door_server.h"

namespace zantivo {

// What the service modes share once they know who calls: a node of the
// door's home taken, its files written, and the door started there.

// `path` from the root, without a trailing slash.
std::string Absolute(const std::string& path);

// The door's log in `home`: ZANTIVO_LOG when set, else HOME/zantivo.log.
std::string LogPath(const ServeSettings& settings, const std::string& home);

// Takes the lowest free node of `home` (its lock noted with `note`),
// writes a remote caller's pkr.cfg (mode I) and caller file for `name`,
// links pkr.dat to the home's, and becomes the door there on `line` with
// `extra` added to its environment. `held` runs as soon as the node's lock
// is the caller's, `ready` once its files are written, just before the
// door starts. Returns 1, with the reason in `log_path`, only when that
// fails.
int StartDoor(const ServeSettings& settings, const std::string& home,
              const std::string& log_path, const std::string& name,
              const std::string& line, const std::string& note,
              const std::vector<std::pair<std::string, std::string>>& extra,
              const std::function<void()>& held = nullptr,
              const std::function<void()>& ready = nullptr);

// Writes `bytes` to the caller on standard output, as far as the
// connection takes them.
void TellCaller(std::string_view bytes);

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_SERVICE_LAUNCH_H_
