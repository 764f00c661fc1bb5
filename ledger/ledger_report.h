#ifndef ZANTIVO_LEDGER_LEDGER_REPORT_H_
#define ZANTIVO_LEDGER_LEDGER_REPORT_H_

#include <string>
#include <vector>

#include "ledger/ledger_file.h"

namespace zantivo {

// One damaged place in a ledger. `record` is -1 for what concerns the file
// as a whole (a partial last record, bytes beyond the last record).
// `mendable` is false for what a repair leaves as it is.
struct LedgerDamage {
  int record;
  std::string what;
  bool mendable = true;
};

// Length bytes above 25, balances that are not what the door writes (a
// zero exponent with other bytes set, a fraction of a dollar, an amount of
// 2^40 or more), a partial tail, and bytes beyond record 32767, which no
// record number reaches (the file's size is named; a repair keeps them:
// they may be someone's data).
std::vector<LedgerDamage> CheckLedger(const LedgerImage& image);

// The repairs for CheckLedger's findings: each damaged record as the door
// reads it, its balance rounded to whole dollars (0 when unreadable).
std::vector<std::pair<int, BankRecord>> Repairs(const LedgerImage& image);

// Accounts from record 1 on, as CSV (record,name,balance) or a JSON array.
// Names in UTF-8, as the characters callers see (Cp437ToUtf8).
std::string ExportCsv(const std::vector<BankRecord>& records);
std::string ExportJson(const std::vector<BankRecord>& records);

}  // namespace zantivo

#endif  // ZANTIVO_LEDGER_LEDGER_REPORT_H_
