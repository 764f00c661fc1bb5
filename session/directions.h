#ifndef ZANTIVO_SESSION_DIRECTIONS_H_
#define ZANTIVO_SESSION_DIRECTIONS_H_

namespace zantivo {

class Dialogue;
struct TableState;

// Three pages of directions, each ending with a pause for any key. The
// first page quotes the table's raise limit, raises per round and ante.
void ShowDirections(Dialogue& dialogue, const TableState& table);

}  // namespace zantivo

#endif  // ZANTIVO_SESSION_DIRECTIONS_H_
