#ifndef ZANTIVO_PLATFORM_LINE_TELNET_LINE_H_
#define ZANTIVO_PLATFORM_LINE_TELNET_LINE_H_

#include <memory>

#include "platform/line/caller_line.h"

namespace zantivo {

// The telnet protocol over another line: commands and subnegotiations are
// taken out of what is received and 0xFF is doubled in what is sent. With
// `negotiate`, the door asks for character-at-a-time mode with its own echo
// (WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD).
std::unique_ptr<CallerLine> NewTelnetLine(std::unique_ptr<CallerLine> inner,
                                          bool negotiate);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_TELNET_LINE_H_
