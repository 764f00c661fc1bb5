/*
 * Checks findings, repairs and exports against small ledgers with known damage. The first test
 * goes the whole way, from a damaged file through Read, CheckLedger and an Edit with Repairs to a
 * second check that finds nothing. The others need no file and pass an image or records built in
 * memory.
 */
#include "ledger/ledger_report.h"

#include <gtest/gtest.h>

#include "ledger/real6.h"
#include "platform/files/file_system_posix.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

RecordBytes Bytes(const std::string& name, double balance) {
  return EncodeRecord({name, balance});
}

TEST(LedgerReportTest, FindsEachKindOfDamageAndRepairsIt) {
  TempDir dir;
  const std::string path = dir.File("pkr.dat");
  RecordBytes long_name = Bytes("Ann", 1000);
  // Damages only the length byte; the name and balance bytes stay as encoded.
  long_name[0] = 200;
  RecordBytes stray_bytes = Bytes("Bo", 0);
  // The balance starts at byte 26, so this is its byte 4, part of the fraction. The value still
  // decodes as 0, and only the raw bytes show the damage.
  stray_bytes[30] = 0x55;  // exponent 0, fraction bytes set
  RecordBytes cents = Bytes("Cy", 10.25);
  RecordBytes huge = Bytes("Di", 1e15);
  std::string file;
  for (const RecordBytes& r :
       {Bytes("", 0), long_name, stray_bytes, cents, huge, Bytes("Ed", -300)}) {
    file.append(r.begin(), r.end());
  }
  // Six whole records make 192 bytes, and the 7 letters become the partial tail.
  WriteFile(path, file + "partial");

  LedgerFile ledger(PosixFileSystem(), path);
  LedgerImage image;
  ASSERT_TRUE(ledger.Read(&image).ok());
  std::vector<LedgerDamage> damage = CheckLedger(image);
  // Records 1 to 4 give one finding each and the tail gives the fifth; the blank record 0 and Ed
  // give none.
  ASSERT_EQ(damage.size(), 5u);
  EXPECT_EQ(damage[0].record, 1);
  EXPECT_EQ(damage[0].what, "name length byte 200 (read as 25)");
  EXPECT_EQ(damage[1].record, 2);
  EXPECT_EQ(damage[2].what, "balance not a whole number of dollars");
  EXPECT_EQ(damage[3].what, "balance beyond 2^40");
  EXPECT_EQ(damage[4].record, -1);
  EXPECT_EQ(damage[4].what, "partial last record of 7 bytes");
  EXPECT_EQ(ReadFile(path), file + "partial");  // checking changes nothing

  // The repairs come from the image Edit reads under its own lock, not from the earlier one, which
  // another node's save could have outdated.
  ASSERT_TRUE(ledger.Edit([](const LedgerImage& found) {
                      return LedgerEdits{Repairs(found), true};
                    }).ok());
  ASSERT_TRUE(ledger.Read(&image).ok());
  EXPECT_TRUE(CheckLedger(image).empty());
  std::vector<BankRecord> records;
  for (const RecordBytes& bytes : image.records) records.push_back(DecodeRecord(bytes));
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[1].Balance, 1000);  // name kept, length mended
  // 10.25 is rounded to the nearest dollar, while the 1e15 below is out of range and becomes 0.
  EXPECT_EQ(records[3].Balance, 10);
  EXPECT_EQ(records[4].Balance, 0);
  EXPECT_EQ(records[5], (BankRecord{"Ed", -300}));
}

TEST(LedgerReportTest, BytesBeyondTheLastRecordAreOneLineWithTheSize) {
  LedgerImage image;
  image.records.assign(kLastRecordNumber + 1, Bytes("", 0));
  // Only the count of bytes is set, so the test needs no such file: 2^36 - 1048576 = 68718428160.
  image.beyond_bytes = (int64_t{64} << 30) - kLedgerBytes;  // a 64 GiB file
  std::vector<LedgerDamage> damage = CheckLedger(image);
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_EQ(damage[0].record, -1);
  EXPECT_EQ(damage[0].what,
            "68719476736 bytes, more than the 32768 records (1048576 bytes) a "
            "ledger holds: the 68718428160 bytes after record 32767 are never "
            "read");
  EXPECT_FALSE(damage[0].mendable);
  // The 32768 records are sound, and bytes beyond them never lead to a repair.
  EXPECT_TRUE(Repairs(image).empty());
}

TEST(LedgerReportTest, ExportsCsvAndJson) {
  // Byte 0x82 is e acute in code page 437 and comes out as the two UTF-8 bytes C3 A9. The final
  // backslash stays single in CSV but is doubled in JSON, where it would otherwise escape the
  // closing quote.
  std::vector<BankRecord> records = {
      {"", 0}, {"Jane \"JD\" Doe", -300}, {"Zo\x82, Back\\", 1000}};
  EXPECT_EQ(ExportCsv(records),
            "record,name,balance\n"
            "1,\"Jane \"\"JD\"\" Doe\",-300\n"
            "2,\"Zo\xc3\xa9, Back\\\",1000\n");
  EXPECT_EQ(ExportJson(records),
            "[\n {\"record\": 1, \"name\": \"Jane \\\"JD\\\" Doe\", \"balance\": -300},\n"
            " {\"record\": 2, \"name\": \"Zo\xc3\xa9, Back\\\\\", \"balance\": 1000}\n]\n");
  // Record 0 alone means no accounts, so the array is empty.
  EXPECT_EQ(ExportJson({{"", 0}}), "[]\n");
}

}  // namespace
}  // namespace zantivo
