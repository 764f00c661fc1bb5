#ifndef ZANTIVO_CONSOLE_ATTACHED_CONSOLE_H_
#define ZANTIVO_CONSOLE_ATTACHED_CONSOLE_H_

#include <string>

#include "platform/status.h"

namespace zantivo {

// Attaches to the door listening on `path` and shows its local screen in
// this terminal with curses, passing the sysop's keys to the door while
// this console is the one that types, until the sysop detaches (Ctrl-]),
// this terminal goes away or the visit ends. `name` labels the visit in
// the closing line. Returns that line (what ended the session), or
// nothing with `status` saying why when the console could not attach at
// all (no door took the connection and answered within kConsoleAnswerMs,
// or it refused).
std::string RunAttachedConsole(const std::string& path, const std::string& name,
                               Status* status);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_ATTACHED_CONSOLE_H_
