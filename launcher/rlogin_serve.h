#ifndef ZANTIVO_LAUNCHER_RLOGIN_SERVE_H_
#define ZANTIVO_LAUNCHER_RLOGIN_SERVE_H_

#include <string>

#include "launcher/door_server.h"

namespace zantivo {

// The RLogin mode: the caller's opening is read from standard input and
// admitted against the boards file `boards_file`, whose board then gives
// the door's home.
int ServeRLogin(const std::string& boards_file, const ServeSettings& settings);

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_RLOGIN_SERVE_H_
