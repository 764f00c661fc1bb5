#ifndef ZANTIVO_PLATFORM_LINE_RLOGIN_LINE_H_
#define ZANTIVO_PLATFORM_LINE_RLOGIN_LINE_H_

#include <memory>

#include "platform/line/caller_line.h"

namespace zantivo {

// The RLogin stream after its opening over another line: the client's
// window-size records are taken out of what is received; everything else
// passes both ways as it is.
std::unique_ptr<CallerLine> NewRLoginLine(std::unique_ptr<CallerLine> inner);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_RLOGIN_LINE_H_
