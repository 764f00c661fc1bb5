#ifndef ZANTIVO_LAUNCHER_LAUNCH_SYSTEM_H_
#define ZANTIVO_LAUNCHER_LAUNCH_SYSTEM_H_

#include "launcher/launch_plan.h"

namespace zantivo {

// The launch plan's questions answered by this machine.
LaunchSystem ThisLaunchSystem();

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_LAUNCH_SYSTEM_H_
