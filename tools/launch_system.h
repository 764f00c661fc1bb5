#ifndef ZANTIVO_TOOLS_LAUNCH_SYSTEM_H_
#define ZANTIVO_TOOLS_LAUNCH_SYSTEM_H_

#include "tools/launch_plan.h"

namespace zantivo {

// The launch plan's questions answered by this machine.
LaunchSystem ThisLaunchSystem();

}  // namespace zantivo

#endif  // ZANTIVO_TOOLS_LAUNCH_SYSTEM_H_
