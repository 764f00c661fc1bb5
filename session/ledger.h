#ifndef ZANTIVO_SESSION_LEDGER_H_
#define ZANTIVO_SESSION_LEDGER_H_

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poker/table_state.h"

namespace zantivo {

class Console;

// One 32-byte record of pkr.dat: a length byte, 25 bytes of name and the
// balance as a Real6. Record 0 is blank and belongs to nobody.
struct BankRecord {
  std::string Name;  // at most 25 bytes
  Amount Balance = 0;
  bool operator==(const BankRecord&) const = default;
};

inline constexpr int kRecordSize = 32;
inline constexpr int kNameSize = 25;
// Record numbers are 16-bit: no record beyond this is read or written.
inline constexpr int kLastRecordNumber = 32767;

using RecordBytes = std::array<uint8_t, kRecordSize>;
RecordBytes EncodeRecord(const BankRecord& record);
// A length byte above 25 counts as 25.
BankRecord DecodeRecord(const RecordBytes& bytes);

// The caller's account during a visit, and where the ledger lives.
struct Ledger {
  std::string Path = "pkr.dat";
  BankRecord Account;
  // The caller's record number; -1 when the ledger is full and the caller
  // plays without a record.
  int16_t AccountIndex = 0;
};

// Makes sure pkr.dat exists and holds its blank record 0. Returns false
// when an existing file cannot be opened for reading and writing; it is
// then left as it is.
bool OpenLedger(Ledger& ledger);

// Lists every account from record 1 with its balance, then waits for a key.
void ShowBankBalances(Console& console, const Ledger& ledger);

// Finds the first record named exactly `caller_name` (record 0's blank
// name matches an empty one), or appends a new account and says so.
void FindAccount(Console& console, Ledger& ledger,
                 const std::string& caller_name);

// Stakes the caller's bank, advancing MinimumStake when the balance is
// below it.
void LoadPlayerBank(Console& console, const Ledger& ledger, TableState& table,
                    const std::string& first_name);

// Writes the caller's balance back, durably, before the next hand.
void SavePlayerBank(Ledger& ledger, const TableState& table);

// Every whole record of the file from record 0 (for listing and tools).
std::vector<BankRecord> ReadAllRecords(const std::string& path);

// One line of the listing, without its line end: the name padded to 30 and
// the balance right-aligned in 7 (a longer number takes the room it needs).
std::string ListingLine(const BankRecord& record);

// The file as it lies, read under a shared lock: its whole records and the
// length of a partial last record.
struct LedgerImage {
  std::vector<RecordBytes> records;
  int64_t tail_bytes = 0;
};
std::optional<LedgerImage> ReadLedgerImage(const std::string& path);

// Under an exclusive lock on the whole file: writes each (number, record)
// with one positioned write, cuts a partial tail when `cut_tail`, and makes
// it durable. For the sysop's tools while nodes play.
bool RewriteLedger(const std::string& path,
                   const std::vector<std::pair<int, BankRecord>>& records,
                   bool cut_tail);

// Under one exclusive lock on the whole file, so that no node's save falls
// between the read and the write: finds the first account named `name` from
// record 1 on, applies `change` and writes it back durably. Returns its
// record number, 0 when there is no such account, -1 when it cannot be
// written.
int UpdateAccount(const std::string& path, const std::string& name,
                  const std::function<void(BankRecord&)>& change);

}  // namespace zantivo

#endif  // ZANTIVO_SESSION_LEDGER_H_
