#ifndef ZANTIVO_PLATFORM_LINE_LINE_KINDS_H_
#define ZANTIVO_PLATFORM_LINE_LINE_KINDS_H_

#include <memory>
#include <string_view>

#include "platform/line/caller_line.h"
#include "platform/status.h"

namespace zantivo {

// The caller's line named by `kind` (ZANTIVO_LINE): "" or "stdio",
// "telnet", "rlogin" (standard input and output, after the opening),
// "socket:N", "connect:HOST:PORT", "unix:PATH", "serial" or
// "serial:DEVICE" (without a device, /dev/ttyS0 to /dev/ttyS3 by
// `port_index`). Null for an unknown kind or a line that cannot be opened,
// with `status` saying which ("handle 4 is not open").
std::unique_ptr<CallerLine> OpenCallerLine(std::string_view kind,
                                           int port_index, Status* status);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_LINE_KINDS_H_
