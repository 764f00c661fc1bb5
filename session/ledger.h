#ifndef ZANTIVO_SESSION_LEDGER_H_
#define ZANTIVO_SESSION_LEDGER_H_

#include <cstdint>
#include <string>

#include "ledger/ledger_file.h"
#include "platform/files/file_system.h"
#include "platform/log/sysop_log.h"
#include "poker/table_state.h"

namespace zantivo {

class Dialogue;

// The longest the door waits for a lock on pkr.dat that another program
// holds, at start-up, for the listing, the lookup and each save. A save of
// another node holds it for milliseconds, the ledger tool's edit for less
// than a second; one held longer is held by a program that went wrong,
// and the visit goes on without the record (the caller is told the
// balance cannot be saved) rather than keep the node.
inline constexpr int64_t kLedgerLockWaitMs = 10 * 1000;

// The caller's account during a visit, and where the ledger lives.
struct Ledger {
  explicit Ledger(FileSystem& files) : Files(&files) {}

  FileSystem* Files;
  // Where failures are told to the sysop; none when null.
  SysopLog* Log = nullptr;
  std::string Path = "pkr.dat";
  BankRecord Account;
  // The caller's record number; -1 when the caller plays without a record
  // (the ledger is full or cannot be written).
  int16_t AccountIndex = 0;
  // The caller's balance as this door has booked it so far: the loaded
  // one, then each saved one. A save books only the change since, against
  // what the record holds then, so a sysop's edit or the same caller on
  // another node is never overwritten.
  Amount BookedBalance = 0;
  // The caller has been told the balance cannot be saved (told once).
  bool ToldUnsaved = false;
  // A save of this visit put a different balance into the file.
  bool BalanceChanged = false;

  LedgerFile File() const { return LedgerFile(*Files, Path); }
};

// Makes sure pkr.dat exists and holds its blank record 0. An existing file
// that cannot be opened for reading and writing is left as it is; the
// failure goes to the sysop's log and the visit goes on (it is told to the
// caller when the account is looked up).
Status OpenLedger(Ledger& ledger);

// Lists every account from record 1 with its balance, then waits for a key.
void ShowBankBalances(Dialogue& dialogue, const Ledger& ledger);

// Finds the first record named exactly `caller_name` (record 0's blank
// name matches an empty one), or appends a new account and says so. When
// the ledger cannot be read or written, the caller is told so and plays
// without a record, as when it is full.
void FindAccount(Dialogue& dialogue, Ledger& ledger,
                 const std::string& caller_name);

// Stakes the caller's bank, advancing MinimumStake when the balance is
// below it.
void LoadPlayerBank(Dialogue& dialogue, const Ledger& ledger, TableState& table,
                    const std::string& first_name);

// Books the result of play since the last save against the caller's
// record, durably, before the next hand. A failure is told to the caller
// once per visit and each time in the sysop's log; the change is then
// carried to the next save.
void SavePlayerBank(Dialogue& dialogue, Ledger& ledger,
                    const TableState& table);

}  // namespace zantivo

#endif  // ZANTIVO_SESSION_LEDGER_H_
