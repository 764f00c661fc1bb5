#ifndef ZANTIVO_PLATFORM_TERMINAL_CURSES_TERMINAL_H_
#define ZANTIVO_PLATFORM_TERMINAL_CURSES_TERMINAL_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/status.h"
#include "platform/terminal/local_terminal.h"

namespace zantivo {

// The terminal on standard input and output (a local visit). `type` is
// TERM as the environment gives it, nothing when unset; a type curses does
// not know falls back to ansi, then vt100. Null when there is none, with
// `status` saying so.
std::unique_ptr<LocalTerminal> OpenStdioTerminal(
    const std::optional<std::string>& type, Status* status = nullptr);
// The same with TERM left to curses to read, for a program that has not
// read its environment.
std::unique_ptr<LocalTerminal> OpenStdioTerminal(Status* status = nullptr);
// A terminal device such as /dev/pts/3 (the sysop's console of a remote
// visit), of the `type` as above. Null when it cannot be opened, with
// `status` saying why (the system's errno, or "not a terminal").
std::unique_ptr<LocalTerminal> OpenTerminalDevice(
    const std::string& path, const std::optional<std::string>& type,
    Status* status = nullptr);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_TERMINAL_CURSES_TERMINAL_H_
