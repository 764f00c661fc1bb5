/*
 * Turns an account record into one line of the balance listing, replacing control bytes one for
 * one before the padding is measured.
 */
#include "session/ledger_listing.h"

#include <algorithm>
#include <cstdio>

namespace zantivo {

std::string ShownName(const std::string& name) {
  std::string shown = name;
  for (char& c : shown) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || (u >= 127 && u < 160)) c = ' ';
  }
  return shown;
}

std::string ListingLine(const BankRecord& record) {
  std::string line = ShownName(record.Name);
  line.resize(std::max<size_t>(line.size(), 30), ' ');
  // A double prints at most 309 digits here, so sign and terminator fit too.
  char balance[400];
  std::snprintf(balance, sizeof balance, "%7.0f", record.Balance);
  return line + balance;
}

}  // namespace zantivo
