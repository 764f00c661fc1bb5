#include "ledger/ledger_file.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "ledger/real6.h"

namespace zantivo {
namespace {

constexpr int kBalanceOffset = 1 + kNameSize;

Status ReadImage(SharedFile& file, LedgerImage* image) {
  int64_t size = 0;
  Status status = file.Size(&size);
  if (!status.ok()) return status;
  // Only what a record number reaches is read: a huge (or sparse) file
  // costs no more than a full ledger.
  const int64_t reach = std::min(size, kLedgerBytes);
  std::vector<uint8_t> bytes(static_cast<size_t>(reach / kRecordSize) *
                             kRecordSize);
  if (!bytes.empty()) {
    status = file.ReadAt(0, bytes.data(), bytes.size());
    if (!status.ok()) return status;
  }
  image->records.resize(bytes.size() / kRecordSize);
  for (size_t n = 0; n < image->records.size(); ++n) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(n * kRecordSize),
                kRecordSize, image->records[n].begin());
  }
  image->tail_bytes = reach % kRecordSize;
  image->beyond_bytes = size - reach;
  return {};
}

Status WriteRecord(SharedFile& file, int64_t number, const RecordBytes& bytes) {
  return file.WriteAt(number * kRecordSize, bytes.data(), bytes.size());
}

// A write that did not go in whole is cut back to where the file ended,
// so a failed append leaves the file as it was.
Status Append(SharedFile& file, int64_t size_before, int64_t number,
              const RecordBytes& bytes) {
  Status status = WriteRecord(file, number, bytes);
  if (!status.ok()) {
    int64_t size = 0;
    // The write's failure is what the caller is told. Should the cut fail
    // too, the torn record is still harmless: a reader stops at the last
    // whole record, and the next append writes over it at the same place.
    if (file.Size(&size).ok() && size > size_before) {
      (void)file.Truncate(size_before);
    }
  }
  return status;
}

// a + b, and whether the double sum is exact (Knuth's two-sum).
bool ExactSum(double a, double b, double* sum) {
  *sum = a + b;
  const double b_part = *sum - a;
  const double error = (a - (*sum - b_part)) + (b - b_part);
  return std::isfinite(*sum) && error == 0;
}

}  // namespace

RecordBytes EncodeRecord(const BankRecord& record) {
  RecordBytes bytes{};
  const size_t length = std::min<size_t>(record.Name.size(), kNameSize);
  bytes[0] = static_cast<uint8_t>(length);
  std::copy_n(record.Name.begin(), length, bytes.begin() + 1);
  Real6 balance = EncodeReal6(record.Balance);
  std::copy(balance.begin(), balance.end(), bytes.begin() + kBalanceOffset);
  return bytes;
}

BankRecord DecodeRecord(const RecordBytes& bytes) {
  BankRecord record;
  const size_t length = std::min<size_t>(bytes[0], kNameSize);
  record.Name.assign(bytes.begin() + 1, bytes.begin() + 1 + length);
  Real6 balance;
  std::copy_n(bytes.begin() + kBalanceOffset, 6, balance.begin());
  record.Balance = DecodeReal6(balance);
  return record;
}

bool IsLedgerAmount(double amount) {
  return std::isfinite(amount) && amount == std::floor(amount) &&
         std::fabs(amount) <= kLargestBalance;
}

Status LedgerFile::Create() {
  std::unique_ptr<SharedFile> file;
  Status status = files_.Open(path_, FileSystem::Mode::kWriteCreate, &file);
  if (!status.ok()) return status;
  status = file->LockExclusive(0, 0);
  if (!status.ok()) return status;
  int64_t size = 0;
  status = file->Size(&size);
  if (!status.ok() || size >= kRecordSize) return status;
  status = WriteRecord(*file, 0, EncodeRecord(BankRecord{}));
  return status.ok() ? file->Sync() : status;
}

Status LedgerFile::OpenLockedImage(FileSystem::Mode mode,
                                   std::unique_ptr<SharedFile>* file,
                                   LedgerImage* image) {
  Status status = files_.Open(path_, mode, file);
  if (!status.ok()) return status;
  status = mode == FileSystem::Mode::kRead ? (*file)->LockShared(0, 0)
                                           : (*file)->LockExclusive(0, 0);
  if (!status.ok()) return status;
  return ReadImage(**file, image);
}

Status LedgerFile::Read(LedgerImage* image) {
  std::unique_ptr<SharedFile> file;
  return OpenLockedImage(FileSystem::Mode::kRead, &file, image);
}

Status LedgerFile::FindOrOpen(const std::string& name, Lookup* lookup) {
  // The scan and the append are one step under one exclusive lock: two
  // nodes opening accounts at once must not both take the same record
  // number.
  std::unique_ptr<SharedFile> file;
  LedgerImage image;
  Status status = OpenLockedImage(FileSystem::Mode::kWrite, &file, &image);
  if (!status.ok()) return status;

  // Only what a 16-bit record number reaches is looked at.
  const size_t whole =
      std::min<size_t>(image.records.size(), kLastRecordNumber + 1);
  *lookup = Lookup{};
  // The blank record in memory stands for record 0, so an empty name
  // matches it before anything is read.
  if (name.empty()) return {};
  for (size_t n = 1; n < whole; ++n) {
    BankRecord record = DecodeRecord(image.records[n]);
    if (record.Name == name) {
      lookup->index = static_cast<int>(n);
      lookup->record = std::move(record);
      return {};
    }
  }

  lookup->record = BankRecord{name.substr(0, kNameSize), 0};
  const int64_t number = std::max<int64_t>(static_cast<int64_t>(whole), 1);
  if (number > kLastRecordNumber) {
    lookup->index = -1;
    return {};
  }
  const int64_t size =
      static_cast<int64_t>(image.records.size()) * kRecordSize +
      image.tail_bytes;
  if (image.records.empty()) {
    // No caller's account may land on record 0.
    status = Append(*file, size, 0, EncodeRecord(BankRecord{}));
    if (!status.ok()) return status;
  }
  // Written over a partial tail, if the file had one.
  status = Append(*file, std::max<int64_t>(size, kRecordSize), number,
                  EncodeRecord(lookup->record));
  if (!status.ok()) return status;
  lookup->index = static_cast<int>(number);
  lookup->opened = true;
  return file->Sync();
}

Status LedgerFile::Book(int index, double change, BankRecord* stored,
                        bool* written) {
  *written = false;
  std::unique_ptr<SharedFile> file;
  Status status = files_.Open(path_, FileSystem::Mode::kWrite, &file);
  if (!status.ok()) return status;
  const int64_t offset = int64_t{index} * kRecordSize;
  status = file->LockExclusive(offset, kRecordSize);
  if (!status.ok()) return status;
  int64_t size = 0;
  status = file->Size(&size);
  if (!status.ok()) return status;
  const std::string record_name = "record " + std::to_string(index);
  if (index < 0 || index > kLastRecordNumber || size < offset + kRecordSize) {
    return Status::Invalid("", record_name + " is not in the file");
  }
  RecordBytes bytes;
  status = file->ReadAt(offset, bytes.data(), bytes.size());
  if (!status.ok()) return status;
  *stored = DecodeRecord(bytes);

  // Whole dollars within the range only: a damaged stored balance is
  // never built on, and the door carries its change to a later save.
  double balance = 0;
  if (!ExactSum(stored->Balance, change, &balance) ||
      !IsLedgerAmount(balance)) {
    return Status::Invalid(record_name,
                           "its balance cannot take the change (not whole "
                           "dollars within the ledger's range: damaged?)");
  }
  const Real6 encoded = EncodeReal6(balance);
  std::copy(encoded.begin(), encoded.end(), bytes.begin() + kBalanceOffset);
  // One positioned write, made durable before the next hand: a kill leaves
  // the last complete hand's balance and never half a record.
  status = WriteRecord(*file, index, bytes);
  if (!status.ok()) return status;
  *written = true;
  stored->Balance = balance;
  return file->Sync();
}

Status LedgerFile::Edit(
    const std::function<LedgerEdits(const LedgerImage&)>& plan) {
  std::unique_ptr<SharedFile> file;
  LedgerImage image;
  Status status = OpenLockedImage(FileSystem::Mode::kWrite, &file, &image);
  if (!status.ok()) return status;
  const LedgerEdits edits = plan(image);
  if (edits.records.empty() && !(edits.cut_tail && image.tail_bytes > 0))
    return {};
  for (const auto& [number, record] : edits.records) {
    if (number < 0 || static_cast<size_t>(number) >= image.records.size()) {
      return Status::Invalid(
          "", "record " + std::to_string(number) + " is not in the file");
    }
  }
  for (const auto& [number, record] : edits.records) {
    status = WriteRecord(*file, number, EncodeRecord(record));
    if (!status.ok()) return status;
  }
  if (edits.cut_tail && image.tail_bytes > 0) {
    status = file->Truncate(static_cast<int64_t>(image.records.size()) *
                            kRecordSize);
    if (!status.ok()) return status;
  }
  return file->Sync();
}

}  // namespace zantivo
