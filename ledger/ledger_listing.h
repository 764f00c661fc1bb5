#ifndef ZANTIVO_LEDGER_LEDGER_LISTING_H_
#define ZANTIVO_LEDGER_LEDGER_LISTING_H_

#include <string>

#include "ledger/ledger_file.h"

namespace zantivo {

// One line of the listing, without its line end: the name with its control
// bytes blanked (the stored bytes stay as they are: the name is the
// account's key) padded to
// 30 and the balance right-aligned in 7 (a longer number takes the room it
// needs).
std::string ListingLine(const BankRecord& record);

}  // namespace zantivo

#endif  // ZANTIVO_LEDGER_LEDGER_LISTING_H_
