#ifndef ZANTIVO_LEDGER_LEDGER_FILE_H_
#define ZANTIVO_LEDGER_LEDGER_FILE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/file_system.h"

namespace zantivo {

// pkr.dat as the door and the sysop's tools share it: the record format,
// the locks and every read and write. It knows nothing of callers or of
// what is said to them.
//
// The locks: creating record 0, the lookup with its append, and the
// tools' edits hold an exclusive lock on the whole file; a save holds an
// exclusive lock on its own record; reading holds a shared lock on the
// whole file. Each lasts one call, never across a wait for a caller.

// One 32-byte record: a length byte, 25 bytes of name and the balance as a
// Real6. Record 0 is blank and belongs to nobody.
struct BankRecord {
  std::string Name;  // at most 25 bytes
  double Balance = 0;
  bool operator==(const BankRecord&) const = default;
};

inline constexpr int kRecordSize = 32;
inline constexpr int kNameSize = 25;
// Record numbers are 16-bit: no record beyond this is read or written.
inline constexpr int kLastRecordNumber = 32767;
// The most of a file the ledger ever reads: records 0 to kLastRecordNumber
// (1 MiB). Whatever lies after them is never read, allocated or cut away.
inline constexpr int64_t kLedgerBytes =
    int64_t{kLastRecordNumber + 1} * kRecordSize;
// Every whole number of dollars up to this magnitude (2^40 - 1) is held
// exactly; the ledger keeps no balance beyond it.
inline constexpr double kLargestBalance = 1099511627775.0;

using RecordBytes = std::array<uint8_t, kRecordSize>;
RecordBytes EncodeRecord(const BankRecord& record);
// A length byte above 25 counts as 25.
BankRecord DecodeRecord(const RecordBytes& bytes);

// True for a whole number of dollars within +-kLargestBalance.
bool IsLedgerAmount(double amount);

// The file as far as the ledger reads it (kLedgerBytes at most): its whole
// records, the length of a partial last record within that reach, and how
// many bytes lie beyond it unread.
struct LedgerImage {
  std::vector<RecordBytes> records;
  int64_t tail_bytes = 0;
  int64_t beyond_bytes = 0;
};

// What an edit writes: each (number, record) with one positioned write,
// and with `cut_tail` a partial last record cut away (never what lies
// beyond the ledger's reach).
struct LedgerEdits {
  std::vector<std::pair<int, BankRecord>> records;
  bool cut_tail = false;
};

class LedgerFile {
 public:
  LedgerFile(FileSystem& files, std::string path)
      : files_(files), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // Makes sure the file exists and holds its blank record 0: a missing
  // file is created, an empty one (or one shorter than a record) gets
  // record 0. Nothing else of an existing file is touched.
  Status Create();

  // The file up to kLedgerBytes, opened for reading only under a shared
  // lock.
  Status Read(LedgerImage* image);

  // The caller's account, as the door looks it up.
  struct Lookup {
    int index = 0;  // -1: the ledger is full and nothing was written
    BankRecord record;
    bool opened = false;  // a new account was appended
  };
  // Under one exclusive lock, so two nodes never open the same record:
  // the first record named exactly `name` from record 1 on (an empty name
  // is record 0, read as blank), else a new account of 0 appended after the
  // last whole record. When anything fails nothing is guessed: the status
  // says what, and an append that did not go in whole is cut away again.
  // When only the sync of a new account failed, `*lookup` holds it all
  // the same: it is in the file.
  Status FindOrOpen(const std::string& name, Lookup* lookup);

  // Books `change` against the balance stored in record `index` under a
  // lock on that record, keeping its name bytes as they are, and makes it
  // durable. `*written` tells whether the new balance went into the file:
  // it has when only the sync failed (others read it, a crash may lose
  // it). Refused, writing nothing, when the record is not in the file or
  // the sum is not a whole number of dollars within the ledger's range (a
  // damaged stored balance). `*stored` is the record as it is afterwards.
  Status Book(int index, double change, BankRecord* stored, bool* written);

  // Reads the file (up to kLedgerBytes) and writes what `plan` makes of it
  // under one
  // exclusive lock, so no node's save falls between the two; then makes
  // it durable. Nothing is written when the plan is empty.
  Status Edit(const std::function<LedgerEdits(const LedgerImage&)>& plan);

 private:
  // Opens the ledger in `mode`, locks all of it (shared for reading,
  // exclusive for writing) and reads it into `image`, up to kLedgerBytes.
  Status OpenLockedImage(FileSystem::Mode mode,
                         std::unique_ptr<SharedFile>* file, LedgerImage* image);

  FileSystem& files_;
  std::string path_;
};

}  // namespace zantivo

#endif  // ZANTIVO_LEDGER_LEDGER_FILE_H_
