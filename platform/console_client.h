#ifndef ZANTIVO_PLATFORM_CONSOLE_CLIENT_H_
#define ZANTIVO_PLATFORM_CONSOLE_CLIENT_H_

#include <optional>
#include <string>

#include "platform/console_protocol.h"

namespace zantivo {

// Asks the door listening on `path` for its visit's status, waiting at
// most `timeout_ms`. Nothing, with the reason in `error`, when no door
// answers there.
std::optional<ServedStatus> QueryConsoleStatus(const std::string& path,
                                               int timeout_ms,
                                               std::string* error);

// Attaches to the door listening on `path` and shows its local screen in
// this terminal with curses, passing the sysop's keys to the door while
// this console is the one that types, until the sysop detaches (Ctrl-]),
// this terminal goes away or the visit ends. `name` labels the visit in
// the closing line. Returns that line (what ended the session) and sets
// `failed` when the console could not attach at all.
std::string RunAttachedConsole(const std::string& path, const std::string& name,
                               bool* failed);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_CONSOLE_CLIENT_H_
