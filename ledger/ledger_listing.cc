/*
 * Builds a listing line from a name padded to a minimum width, never cut, and the balance in whole
 * dollars.
 */
#include "ledger/ledger_listing.h"

#include <algorithm>
#include <cstdio>

#include "text/printable.h"

namespace zantivo {

std::string ListingLine(const BankRecord& record) {
  std::string line = BlankControls(record.Name);
  line.resize(std::max<size_t>(line.size(), 30), ' ');
  // Holds any finite double in full: the largest has 309 digits.
  char balance[400];
  std::snprintf(balance, sizeof balance, "%7.0f", record.Balance);
  return line + balance;
}

}  // namespace zantivo
