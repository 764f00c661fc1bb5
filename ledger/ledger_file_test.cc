/*
 * Runs LedgerFile against real files in a temporary directory. Most tests go through FileRig,
 * whose FakeFileSystem sits on the POSIX one, keeps a log in `calls` and fails a chosen call when
 * told to. File contents are set up and checked outside that log, so an expected call list holds
 * only what the ledger did. Comparing whole files as well as results shows that neighbouring
 * records stay as they were.
 */
#include "ledger/ledger_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>

#include "platform/files/fake_file_system.h"
#include "platform/files/file_system_posix.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// Files under test are built by joining these 32-byte pieces. The iterator pair keeps zero bytes,
// which a C-string constructor would stop at.
std::string Record(const std::string& name, double balance) {
  RecordBytes bytes = EncodeRecord({name, balance});
  return std::string(bytes.begin(), bytes.end());
}

// A 96-byte ledger: blank record 0, Ann at byte 32, Bo at byte 64. The member order matters:
// `path` needs `dir`, and `ledger` keeps a reference to `files`, so each must be built after what
// it uses.
struct FileRig {
  FileRig() {
    WriteFile(path, Record("", 0) + Record("Ann", 1000) + Record("Bo", -300));
  }
  TempDir dir;
  std::string path = dir.File("pkr.dat");
  FakeFileSystem files{PosixFileSystem()};
  LedgerFile ledger{files, path};
};

TEST(LedgerFileTest, BookingAddsTheChangeToWhatTheRecordHoldsNow) {
  FileRig rig;
  // Someone else moved Bo's balance since the door read it: the door's
  // change lands on top, and the name bytes stay as stored.
  WriteFile(rig.path,
            Record("", 0) + Record("Ann", 1000) + Record("Bo Renamed", 5000));
  BankRecord stored;
  bool written = false;
  ASSERT_TRUE(rig.ledger.Book(2, -55, &stored, &written).ok());
  EXPECT_TRUE(written);
  // 5000 - 55 = 4945: the sum starts from the balance in the file, not from the -300 the rig first
  // wrote.
  EXPECT_EQ(stored, (BankRecord{"Bo Renamed", 4945}));
  EXPECT_EQ(ReadFile(rig.path),
            Record("", 0) + Record("Ann", 1000) + Record("Bo Renamed", 4945));
  // Record 2 starts at 2 * 32 = 64, and lock, read and write cover just its 32 bytes, so bookings
  // on other records need not wait. The lock comes before the read, or another save could fall
  // between read and write and be lost.
  EXPECT_EQ(rig.files.calls, (std::vector<std::string>{
                                 "open rw", "lock x 64+32", "size",
                                 "read 64+32", "write 64+32", "fdatasync"}));
}

TEST(LedgerFileTest, BookingNeverWritesWhatItCannotHoldExactly) {
  static constexpr char kCannotTake[] =
      "record 1: its balance cannot take the change";
  // The refusals come in two groups: records that are not there in whole (20 bytes of 32 do not
  // count) and sums that are no ledger amount. 10.25 - 5 leaves 5.25, and kLargestBalance + 1 is
  // 2^40, one past the limit. The 1e38 case books a change of 0, so even a booking that alters
  // nothing is refused on a damaged balance.
  static const struct {
    const char* label;
    std::string file;
    int index;
    double change;
    const char* refusal;  // how the ledger's own refusal begins
  } kCases[] = {
      {"a record beyond the end", Record("", 0) + Record("Ann", 1000), 2, 5,
       "record 2 is not in the file"},
      {"a partial record", Record("", 0) + Record("Ann", 1000).substr(0, 20), 1,
       5, "record 1 is not in the file"},
      {"a stored balance beyond the range", Record("", 0) + Record("Ann", 1e15),
       1, -5, kCannotTake},
      {"a damaged exponent", Record("", 0) + Record("Ann", 1e38), 1, 0,
       kCannotTake},
      {"a fraction of a dollar", Record("", 0) + Record("Ann", 10.25), 1, -5,
       kCannotTake},
      {"a sum beyond the range", Record("", 0) + Record("Ann", kLargestBalance),
       1, 1, kCannotTake},
  };
  for (const auto& c : kCases) {
    FileRig rig;
    WriteFile(rig.path, c.file);
    BankRecord stored;
    // Starts as true so that the check below proves Book clears it on a refusal.
    bool written = true;
    Status status = rig.ledger.Book(c.index, c.change, &stored, &written);
    EXPECT_FALSE(status.ok()) << c.label;
    // The ledger's own refusal, not a failed call.
    EXPECT_EQ(status.error(), 0) << c.label;
    EXPECT_TRUE(status.ToString().starts_with(c.refusal))
        << c.label << ": " << status.ToString();
    EXPECT_FALSE(written) << c.label;
    // A refusal must leave the file byte for byte as it was, the damaged record included.
    EXPECT_EQ(ReadFile(rig.path), c.file) << c.label;
  }
}

TEST(LedgerFileTest, FailedCallsSayWhichAndWhy) {
  FileRig rig;
  // The size is asked for before anything is read, so a failure here must leave the image without
  // records.
  rig.files.Fail(FileCall::kSize, EIO);
  LedgerImage image;
  Status status = rig.ledger.Read(&image);
  EXPECT_TRUE(FailedAt(status, FileCall::kSize));
  EXPECT_EQ(status.error(), EIO);
  EXPECT_EQ(status.ToString(), "size: Input/output error");
  EXPECT_TRUE(image.records.empty());

  // The second write fails: record 0 goes in, the new account does not.
  WriteFile(rig.path, "");
  // On an empty file FindOrOpen writes twice, first record 0 and then the new account; the 2 picks
  // the second write.
  rig.files.Fail(FileCall::kWrite, ENOSPC, 2);
  LedgerFile::Lookup lookup;
  status = rig.ledger.FindOrOpen("Cy", &lookup);
  EXPECT_EQ(status.ToString(), "write: No space left on device");
  // Only the failed append is undone. Record 0 stays, so the file is a valid ledger with no
  // accounts.
  EXPECT_EQ(ReadFile(rig.path), Record("", 0));
}

TEST(LedgerFileTest, ReadingOpensForReadingOnly) {
  FileRig rig;
  // With no write permission, an open for writing fails for an ordinary user. A superuser would
  // pass regardless, which is why the call log is checked as well.
  std::filesystem::permissions(
      rig.path,
      std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  LedgerImage image;
  ASSERT_TRUE(rig.ledger.Read(&image).ok());
  EXPECT_EQ(image.records.size(), 3u);
  EXPECT_EQ(rig.files.calls.front(), "open r");
}

TEST(LedgerFileTest, OnlyRegularFilesOpen) {
  TempDir dir;
  LedgerFile null_link(PosixFileSystem(), dir.File("pkr.dat"));
  // /dev/null opens for reading and writing without an error, so the refusal has to come from a
  // check of the file's kind. The constructor opens nothing, so the link can be made after the
  // LedgerFile.
  std::filesystem::create_symlink("/dev/null", dir.File("pkr.dat"));
  EXPECT_EQ(null_link.Create().ToString(), "open: not a regular file");
  LedgerFile folder(PosixFileSystem(), dir.path());
  EXPECT_TRUE(FailedAt(folder.Create(), FileCall::kOpen));
  // Read does not create a missing file as Create does; it reports the failed open.
  LedgerFile missing(PosixFileSystem(), dir.File("none"));
  LedgerImage image;
  EXPECT_EQ(missing.Read(&image).ToString(), "open: No such file or directory");
}

TEST(LedgerFileTest, EditWritesNothingForAnEmptyPlan) {
  FileRig rig;
  const std::string before = ReadFile(rig.path);
  ASSERT_TRUE(
      rig.ledger.Edit([](const LedgerImage&) { return LedgerEdits{}; }).ok());
  EXPECT_EQ(ReadFile(rig.path), before);
  // The lock is exclusive although nothing gets written, because the plan is known only after the
  // read. 0+0 stands for the whole file. No write means no sync either.
  EXPECT_EQ(rig.files.calls, (std::vector<std::string>{"open rw", "lock x 0+0",
                                                       "size", "read 0+96"}));
}

TEST(LedgerFileTest, NothingBeyondTheLastRecordIsReadOrCutAway) {
  FileRig rig;
  // Records past 32767 and a stray tail: more than a record number reaches.
  const int64_t size = kLedgerBytes + 4096 + 7;
  // Growing the file fills it with zero bytes, which read as records with an empty name and a
  // balance of 0. They take up every number up to 32767, so no number is left for a new account.
  std::filesystem::resize_file(rig.path, size);
  LedgerImage image;
  ASSERT_TRUE(rig.ledger.Read(&image).ok());
  // Records 0 to 32767 make 32768. The 4103 bytes after them count as `beyond_bytes` even though 7
  // of them form a partial record; `tail_bytes` is only for a partial record within reach.
  EXPECT_EQ(image.records.size(), size_t{kLastRecordNumber + 1});
  EXPECT_EQ(image.tail_bytes, 0);
  EXPECT_EQ(image.beyond_bytes, 4096 + 7);
  EXPECT_EQ(rig.files.calls,
            (std::vector<std::string>{"open r", "lock s 0+0", "size",
                                      "read 0+1048576"}));

  // Found and booked as ever; a new name finds the ledger full.
  LedgerFile::Lookup lookup;
  ASSERT_TRUE(rig.ledger.FindOrOpen("Bo", &lookup).ok());
  EXPECT_EQ(lookup.index, 2);
  BankRecord stored;
  bool written = false;
  ASSERT_TRUE(rig.ledger.Book(2, 50, &stored, &written).ok());
  EXPECT_EQ(stored, (BankRecord{"Bo", -250}));
  // A full ledger is not an error: the status is ok and only the index of -1 tells the caller.
  ASSERT_TRUE(rig.ledger.FindOrOpen("Newcomer", &lookup).ok());
  EXPECT_EQ(lookup.index, -1);
  // A mend that cuts a partial tail leaves what lies beyond alone.
  ASSERT_TRUE(rig.ledger
                  .Edit([](const LedgerImage&) {
                    // Asks for the cut although no partial record lies within reach, so only
                    // record 1 may change and the size must stay.
                    return LedgerEdits{{{1, {"Ann", 5}}}, true};
                  })
                  .ok());
  EXPECT_EQ(std::filesystem::file_size(rig.path), static_cast<uintmax_t>(size));
  ASSERT_TRUE(rig.ledger.Read(&image).ok());
  EXPECT_EQ(DecodeRecord(image.records[1]), (BankRecord{"Ann", 5}));
  EXPECT_EQ(DecodeRecord(image.records[2]), (BankRecord{"Bo", -250}));

  // Just short of the reach, a partial record is a tail and nothing lies
  // beyond.
  std::filesystem::resize_file(rig.path, kLedgerBytes - 5);
  // 1048576 - 5 bytes hold 32767 whole records and 27 bytes of the last one.
  ASSERT_TRUE(rig.ledger.Read(&image).ok());
  EXPECT_EQ(image.records.size(), size_t{kLastRecordNumber});
  EXPECT_EQ(image.tail_bytes, kRecordSize - 5);
  EXPECT_EQ(image.beyond_bytes, 0);
}

TEST(LedgerFileTest, LedgerAmountsAreWholeAndWithinTheRange) {
  EXPECT_TRUE(IsLedgerAmount(kLargestBalance));
  EXPECT_TRUE(IsLedgerAmount(-kLargestBalance));
  // 2^40 is exact in a double, so this tests the limit itself and not a rounding of it.
  EXPECT_FALSE(IsLedgerAmount(kLargestBalance + 1));
  EXPECT_FALSE(IsLedgerAmount(0.5));
  // NaN fails every ordered comparison, so a range check written the wrong way round would let it
  // through.
  EXPECT_FALSE(IsLedgerAmount(std::nan("")));
}

}  // namespace
}  // namespace zantivo
