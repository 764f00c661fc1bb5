#ifndef ZANTIVO_LAUNCHER_DOOR_SERVER_H_
#define ZANTIVO_LAUNCHER_DOOR_SERVER_H_

#include <string>
#include <vector>

namespace zantivo {

// The launcher's service modes: one caller's accepted connection on
// standard input and output (an inetd "nowait" service, a systemd socket
// with Accept=yes), made into a door in the lowest free node folder:
//
//   zantivo-node --serve telnet DOOR_HOME
//   zantivo-node --serve rlogin [BOARDS_FILE]
//
// The launcher never runs as root, takes the node lock of the folder it
// picks and keeps it across exec, so the node is the door's until the door
// ends. Returns the exit code when no door was started (1); on success it
// does not return.

// The environment the service modes heed, read in main.
struct ServeSettings {
  const char* log_setting = nullptr;   // ZANTIVO_LOG
  const char* door_setting = nullptr;  // ZANTIVO_DOOR
};

// `arguments` are those after "--serve".
int Serve(const std::vector<std::string>& arguments,
          const ServeSettings& settings);

// The telnet mode: the caller plays as DOOR_HOME's guest.
int ServeTelnet(const std::string& home, const ServeSettings& settings);

// The guest's name when DOOR_HOME holds no guest.txt.
inline constexpr char kDefaultGuestName[] = "Telnet Guest";

// The minutes a service caller may play.
inline constexpr int kServiceMinutes = 60;

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_DOOR_SERVER_H_
