#include "session/ledger.h"

#include <algorithm>
#include <cstdio>

#include "door/console.h"
#include "door/prompts.h"
#include "platform/shared_file.h"
#include "session/real6.h"

namespace zantivo {
namespace {

std::unique_ptr<SharedFile> OpenExisting(const std::string& path) {
  SharedFile::OpenStatus status;
  return SharedFile::Open(path, false, &status);
}

// The whole records in the file, stopping at a partial tail and at the
// last record number a 16-bit index can reach.
std::vector<BankRecord> ReadRecords(SharedFile& file) {
  const int64_t whole = std::min<int64_t>(file.Size() / kRecordSize,
                                          kLastRecordNumber + 1);
  std::vector<uint8_t> bytes(static_cast<size_t>(whole) * kRecordSize);
  std::vector<BankRecord> records;
  if (!bytes.empty() && !file.ReadAt(0, bytes.data(), bytes.size())) {
    return records;
  }
  records.reserve(static_cast<size_t>(whole));
  for (int64_t n = 0; n < whole; ++n) {
    RecordBytes record;
    std::copy_n(bytes.begin() + n * kRecordSize, kRecordSize, record.begin());
    records.push_back(DecodeRecord(record));
  }
  return records;
}

bool WriteRecord(SharedFile& file, int64_t number, const BankRecord& record) {
  RecordBytes bytes = EncodeRecord(record);
  return file.WriteAt(number * kRecordSize, bytes.data(), bytes.size());
}

// An empty file gets its blank record 0 first, so that no caller's account
// lands on record 0. REQUIRES: the file is locked exclusively.
void EnsureRecordZero(SharedFile& file) {
  if (file.Size() < kRecordSize) {
    WriteRecord(file, 0, BankRecord{});
    file.Sync();
  }
}

}  // namespace

RecordBytes EncodeRecord(const BankRecord& record) {
  RecordBytes bytes{};
  const size_t length = std::min<size_t>(record.Name.size(), kNameSize);
  bytes[0] = static_cast<uint8_t>(length);
  std::copy_n(record.Name.begin(), length, bytes.begin() + 1);
  Real6 balance = EncodeReal6(record.Balance);
  std::copy(balance.begin(), balance.end(), bytes.begin() + 1 + kNameSize);
  return bytes;
}

BankRecord DecodeRecord(const RecordBytes& bytes) {
  BankRecord record;
  const size_t length = std::min<size_t>(bytes[0], kNameSize);
  record.Name.assign(bytes.begin() + 1, bytes.begin() + 1 + length);
  Real6 balance;
  std::copy_n(bytes.begin() + 1 + kNameSize, 6, balance.begin());
  record.Balance = DecodeReal6(balance);
  return record;
}

bool OpenLedger(Ledger& ledger) {
  SharedFile::OpenStatus status;
  auto file = SharedFile::Open(ledger.Path, true, &status);
  if (!file) return false;
  file->LockExclusive(0, 0);
  EnsureRecordZero(*file);
  return true;
}

std::vector<BankRecord> ReadAllRecords(const std::string& path) {
  auto file = OpenExisting(path);
  if (!file) return {};
  file->LockShared(0, 0);
  return ReadRecords(*file);
}

std::string ListingLine(const BankRecord& record) {
  std::string line = record.Name;
  line.resize(std::max<size_t>(line.size(), 30), ' ');
  char balance[400];
  std::snprintf(balance, sizeof balance, "%7.0f", record.Balance);
  return line + balance;
}

std::optional<LedgerImage> ReadLedgerImage(const std::string& path) {
  auto file = OpenExisting(path);
  if (!file) return std::nullopt;
  file->LockShared(0, 0);
  const int64_t size = file->Size();
  LedgerImage image;
  image.records.resize(static_cast<size_t>(size / kRecordSize));
  image.tail_bytes = size % kRecordSize;
  for (size_t n = 0; n < image.records.size(); ++n) {
    if (!file->ReadAt(static_cast<int64_t>(n) * kRecordSize,
                      image.records[n].data(), kRecordSize)) {
      return std::nullopt;
    }
  }
  return image;
}

bool RewriteLedger(const std::string& path,
                   const std::vector<std::pair<int, BankRecord>>& records,
                   bool cut_tail) {
  auto file = OpenExisting(path);
  if (!file || !file->LockExclusive(0, 0)) return false;
  bool written = true;
  for (const auto& [number, record] : records) {
    written &= WriteRecord(*file, number, record);
  }
  if (cut_tail) {
    written &= file->Truncate(file->Size() / kRecordSize * kRecordSize);
  }
  return file->Sync() && written;
}

int UpdateAccount(const std::string& path, const std::string& name,
                  const std::function<void(BankRecord&)>& change) {
  auto file = OpenExisting(path);
  if (!file || !file->LockExclusive(0, 0)) return -1;
  std::vector<BankRecord> records = ReadRecords(*file);
  for (size_t n = 1; n < records.size(); ++n) {
    if (records[n].Name != name) continue;
    change(records[n]);
    const bool written = WriteRecord(*file, static_cast<int64_t>(n), records[n]);
    return written && file->Sync() ? static_cast<int>(n) : -1;
  }
  return 0;
}

void ShowBankBalances(Console& console, const Ledger& ledger) {
  console.DoorWriteLn();
  console.DoorWriteLn();
  // Read under a shared lock that is gone before anything waits.
  std::vector<BankRecord> records = ReadAllRecords(ledger.Path);
  for (size_t n = 1; n < records.size(); ++n) {
    // Written in two pieces, as the caller always saw it.
    const std::string line = ListingLine(records[n]);
    const size_t name_width = std::max<size_t>(records[n].Name.size(), 30);
    console.DoorWrite(line.substr(0, name_width));
    console.DoorWriteLn(line.substr(name_width));
  }
  console.DoorWriteLn();
  console.DoorWriteLn();
  console.DoorWrite("Press any key to continue...");
  GetKey(console);
  console.DoorWriteLn();
}

void FindAccount(Console& console, Ledger& ledger,
                 const std::string& caller_name) {
  auto file = OpenExisting(ledger.Path);
  std::vector<BankRecord> records;
  if (file) {
    // The scan and the append are one step: two nodes opening accounts at
    // once must not both take the same record number.
    file->LockExclusive(0, 0);
    records = ReadRecords(*file);
  }

  // The comparison comes before each read: the blank record in memory
  // stands for record 0, and the last record read is compared after the
  // loop.
  int index = 0;
  size_t next = 1;
  for (;;) {
    if (next >= records.size()) break;
    if (ledger.Account.Name == caller_name) break;
    ++index;
    ledger.Account = records[next++];
  }
  ledger.AccountIndex = static_cast<int16_t>(index);
  if (ledger.Account.Name == caller_name) return;

  console.DoorWriteLn();
  console.DoorWriteLn("A bank account in your name was not found.");
  const int64_t number = std::max<int64_t>(records.size(), 1);
  if (number > kLastRecordNumber) {
    // No 16-bit record number is left: play without a record.
    console.DoorWriteLn();
    ledger.Account = BankRecord{caller_name.substr(0, kNameSize), 0};
    ledger.AccountIndex = -1;
    return;
  }
  console.DoorWriteLn("So, I am openning one for you.");
  console.DoorWriteLn();
  ledger.Account = BankRecord{caller_name.substr(0, kNameSize), 0};
  ledger.AccountIndex = static_cast<int16_t>(number);
  if (file) {
    EnsureRecordZero(*file);
    // Written over a partial tail, if the file had one.
    WriteRecord(*file, number, ledger.Account);
    file->Sync();
  }
}

void LoadPlayerBank(Console& console, const Ledger& ledger, TableState& table,
                    const std::string& first_name) {
  const Amount balance = ledger.Account.Balance;
  if (balance < table.MinimumStake) {
    console.DoorWriteLn();
    console.DoorWriteLn(first_name + ", your bank balance is only $ " +
                        AmountText(balance));
    console.DoorWriteLn("I will have to advance you some working capital.");
    console.DoorWriteLn();
    table.CapitalAdvanced = true;
    table.PlayerBank = table.MinimumStake;
    table.HeldBalance = balance;
  } else {
    table.PlayerBank = balance;
  }
}

void SavePlayerBank(Ledger& ledger, const TableState& table) {
  ledger.Account.Balance =
      table.CapitalAdvanced
          ? (table.HeldBalance + table.PlayerBank) - table.MinimumStake
          : table.PlayerBank;
  if (ledger.AccountIndex < 0) return;
  auto file = OpenExisting(ledger.Path);
  if (!file) return;
  const int64_t offset = int64_t{ledger.AccountIndex} * kRecordSize;
  file->LockExclusive(offset, kRecordSize);
  // One positioned write, made durable before the next hand: a kill leaves
  // the last complete hand's balance and never half a record.
  WriteRecord(*file, ledger.AccountIndex, ledger.Account);
  file->Sync();
}

}  // namespace zantivo
