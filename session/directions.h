#ifndef ZANTIVO_SESSION_DIRECTIONS_H_
#define ZANTIVO_SESSION_DIRECTIONS_H_

namespace zantivo {

class Console;
struct TableState;

// Three pages of directions, each ending with a pause for any key. The
// first page quotes the table's raise limit, raises per round and ante.
void ShowDirections(Console& console, const TableState& table);

}  // namespace zantivo

#endif  // ZANTIVO_SESSION_DIRECTIONS_H_
