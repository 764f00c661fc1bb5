#ifndef ZANTIVO_SESSION_LEDGER_LISTING_H_
#define ZANTIVO_SESSION_LEDGER_LISTING_H_

#include <string>

#include "session/ledger_file.h"

namespace zantivo {

// A name as it may be shown on a terminal: control bytes (0-31, 127 and
// 128-159) become blanks, so a damaged or hostile name cannot move the
// cursor, clear a screen or ring a bell. The stored bytes stay as they are:
// the name is the account's key.
std::string ShownName(const std::string& name);

// One line of the listing, without its line end: the shown name padded to
// 30 and the balance right-aligned in 7 (a longer number takes the room it
// needs).
std::string ListingLine(const BankRecord& record);

}  // namespace zantivo

#endif  // ZANTIVO_SESSION_LEDGER_LISTING_H_
