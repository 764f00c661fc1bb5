#include "session/ledger.h"

#include <algorithm>

#include "door/dialogue.h"
#include "door/prompts.h"
#include "ledger/ledger_listing.h"
#include "text/printable.h"

namespace zantivo {
namespace {

constexpr char kCannotSave[] = "Your bank balance cannot be saved right now.";

// For the sysop: one line in the log, naming the file and why.
void TellSysop(const Ledger& ledger, const std::string& doing,
               const Status& status) {
  if (ledger.Log == nullptr) return;
  ledger.Log->Write(status.Within(ledger.Path + ": " + doing).ToString());
}

}  // namespace

Status OpenLedger(Ledger& ledger) {
  Status status = ledger.File().Create();
  if (!status.ok())
    TellSysop(ledger, "cannot make sure the ledger exists", status);
  return status;
}

void ShowBankBalances(Dialogue& dialogue, const Ledger& ledger) {
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn();
  // Read under a shared lock that is gone before anything waits.
  LedgerImage image;
  Status status = ledger.File().Read(&image);
  if (!status.ok()) {
    TellSysop(ledger, "cannot list the balances", status);
    image.records.clear();
  }
  const size_t whole =
      std::min<size_t>(image.records.size(), kLastRecordNumber + 1);
  for (size_t n = 1; n < whole; ++n) {
    // Written in two pieces, as the caller always saw it.
    const BankRecord record = DecodeRecord(image.records[n]);
    const std::string line = ListingLine(record);
    const size_t name_width = std::max<size_t>(record.Name.size(), 30);
    dialogue.DoorWrite(line.substr(0, name_width));
    dialogue.DoorWriteLn(line.substr(name_width));
  }
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn();
  dialogue.DoorWrite("Press any key to continue...");
  GetKey(dialogue);
  dialogue.DoorWriteLn();
}

void FindAccount(Dialogue& dialogue, Ledger& ledger,
                 const std::string& caller_name) {
  LedgerFile::Lookup lookup;
  Status status = ledger.File().FindOrOpen(caller_name, &lookup);
  const bool opened_unsynced =
      FailedAt(status, FileCall::kSync) && lookup.opened;
  if (!status.ok() && !opened_unsynced) {
    // Nothing is known of the caller's record, so nothing is written: the
    // visit goes on as with a full ledger.
    TellSysop(ledger,
              "cannot look up or open the account of \"" +
                  BlankControls(caller_name) + "\"",
              status);
    ledger.Account = BankRecord{caller_name.substr(0, kNameSize), 0};
    ledger.AccountIndex = -1;
    ledger.BookedBalance = 0;
    dialogue.DoorWriteLn();
    if (FailedAt(status, FileCall::kWrite)) {
      // The lookup was made: the caller has no account yet.
      dialogue.DoorWriteLn("A bank account in your name was not found.");
    }
    dialogue.DoorWriteLn(kCannotSave);
    dialogue.DoorWriteLn();
    ledger.ToldUnsaved = true;
    return;
  }
  ledger.Account = lookup.record;
  ledger.AccountIndex = static_cast<int16_t>(lookup.index);
  ledger.BookedBalance = lookup.record.Balance;
  if (!lookup.opened && lookup.index >= 0) return;

  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn("A bank account in your name was not found.");
  if (lookup.index < 0) {
    // No 16-bit record number is left: play without a record.
    dialogue.DoorWriteLn();
    return;
  }
  dialogue.DoorWriteLn("So, I am openning one for you.");
  if (opened_unsynced) {
    // The account is in the file but may not survive a crash; later saves
    // try again.
    TellSysop(
        ledger,
        "cannot open the account of \"" + BlankControls(caller_name) + "\" durably",
        status);
    dialogue.DoorWriteLn(kCannotSave);
    ledger.ToldUnsaved = true;
  }
  dialogue.DoorWriteLn();
}

void LoadPlayerBank(Dialogue& dialogue, const Ledger& ledger, TableState& table,
                    const std::string& first_name) {
  const Amount balance = ledger.Account.Balance;
  if (balance < table.MinimumStake) {
    dialogue.DoorWriteLn();
    dialogue.DoorWriteLn(first_name + ", your bank balance is only $ " +
                         AmountText(balance));
    dialogue.DoorWriteLn("I will have to advance you some working capital.");
    dialogue.DoorWriteLn();
    table.CapitalAdvanced = true;
    table.PlayerBank = table.MinimumStake;
    table.HeldBalance = balance;
  } else {
    table.PlayerBank = balance;
  }
}

void SavePlayerBank(Dialogue& dialogue, Ledger& ledger,
                    const TableState& table) {
  // The advance is a loan of MinimumStake, paid back at every save.
  const Amount balance =
      table.CapitalAdvanced
          ? (table.HeldBalance + table.PlayerBank) - table.MinimumStake
          : table.PlayerBank;
  if (ledger.AccountIndex < 0) return;
  BankRecord stored;
  bool written = false;
  // The hand is played: a caller who hangs up, or the sysop's F5, while
  // the record's lock is waited for does not cost its result.
  dialogue.platform().SetLockWaitMustFinish(true);
  Status status = ledger.File().Book(
      ledger.AccountIndex, balance - ledger.BookedBalance, &stored, &written);
  dialogue.platform().SetLockWaitMustFinish(false);
  if (written) {
    if (balance != ledger.BookedBalance) ledger.BalanceChanged = true;
    ledger.BookedBalance = balance;
    ledger.Account = stored;
  }
  if (status.ok()) return;
  TellSysop(ledger,
            "cannot save the balance of record " +
                std::to_string(ledger.AccountIndex) +
                (written ? " durably" : ""),
            status);
  if (!ledger.ToldUnsaved) {
    dialogue.DoorWriteLn(kCannotSave);
    ledger.ToldUnsaved = true;
  }
}

}  // namespace zantivo
