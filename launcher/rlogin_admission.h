#ifndef ZANTIVO_LAUNCHER_RLOGIN_ADMISSION_H_
#define ZANTIVO_LAUNCHER_RLOGIN_ADMISSION_H_

#include <string>
#include <string_view>

#include "launcher/boards_file.h"
#include "platform/line/rlogin_protocol.h"

namespace zantivo {

// Who an RLogin caller is, and whether the door server takes him. One of
// the opening's two user fields is "[TAG]name" and the other the board's
// secret, in either order (clients differ); the tag, the secret and the
// peer's address must all match one board of the file, and the terminal
// type's xtrn=CODE, when given, must be one of the file's door codes.
struct Admission {
  bool admitted = false;
  const BoardEntry* board = nullptr;  // the file's, when admitted
  std::string name;                   // the caller's account key
  std::string door_code;              // as named, or the default
  // When refused: exactly what was wrong, for the sysop's log (never the
  // secret sent). The caller is told only kRefusedLine.
  std::string why;
};

// The one line a refused caller sees: it does not say which part was
// wrong, so guessing a secret learns nothing from it.
inline constexpr char kRefusedLine[] = "This door server does not take this call.\r\n";
// The line a caller sees when the server or his board has no place left.
inline constexpr char kFullLine[] =
    "Every place of this door is taken: call again in a while.\r\n";

// The longest name taken: the caller file's field.
inline constexpr size_t kMaxCallerName = 25;

Admission Admit(const BoardsFile& file, const RLoginOpening& opening,
                std::string_view peer);

// Whether two secrets are equal, in a time that depends only on their
// lengths, not on where they first differ.
bool SecretsMatch(std::string_view a, std::string_view b);

// Callers at once in all, when the file gives no "callers N".
inline constexpr int kDefaultMaxCallers = 64;

// The bound of all boards together.
int TotalBound(const BoardsFile& file);
// The bound of one board: its callers=N, else an even share of the total
// (at least 1), so that one board's callers never take every place.
int BoardBound(const BoardsFile& file, const BoardEntry& board);

// Why a caller of `board` finds no place with `live_on_board` of its
// callers and `live_in_all` in all already playing, for the log; empty
// when there is one.
std::string NoPlaceWhy(const BoardsFile& file, const BoardEntry& board,
                       int live_on_board, int live_in_all);

}  // namespace zantivo

#endif  // ZANTIVO_LAUNCHER_RLOGIN_ADMISSION_H_
