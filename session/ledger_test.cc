#include "session/ledger.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "session/real6.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

std::string Record(const std::string& name, double balance,
                   uint8_t length_byte = 0xff) {
  RecordBytes bytes = EncodeRecord({name, balance});
  if (length_byte != 0xff) bytes[0] = length_byte;
  return std::string(bytes.begin(), bytes.end());
}

struct LedgerRig {
  LedgerRig() { ledger.Path = dir.File("pkr.dat"); }
  void Write(const std::string& bytes) { WriteFile(ledger.Path, bytes); }
  std::string Read() { return ReadFile(ledger.Path); }
  // FindAccount and LoadPlayerBank as the visit calls them.
  void Join(const std::string& name) {
    FindAccount(rig.console, ledger, name);
    LoadPlayerBank(rig.console, ledger, table, "Jane");
  }
  const std::string& sent() { return rig.platform.sent_; }

  TempDir dir;
  ConsoleRig rig;
  FakeFileSystem files{PosixFileSystem()};
  Ledger ledger{files};
  TableState table;
};

const char kNotFound[] =
    "\r\nA bank account in your name was not found.\r\n"
    "So, I am openning one for you.\r\n\r\n";

TEST(LedgerTest, FirstCallerCreatesTheFileAndAnAccount) {
  LedgerRig rig;
  ASSERT_TRUE(OpenLedger(rig.ledger).ok());
  EXPECT_EQ(rig.Read(), std::string(32, '\0'));
  rig.Join("Jane Doe");
  EXPECT_EQ(rig.sent(), std::string(kNotFound) +
                            "\r\nJane, your bank balance is only $ 0\r\n"
                            "I will have to advance you some working "
                            "capital.\r\n\r\n");
  EXPECT_EQ(rig.Read(), std::string(32, '\0') + Record("Jane Doe", 0));
  EXPECT_EQ(rig.ledger.AccountIndex, 1);
  EXPECT_EQ(rig.table.PlayerBank, 1000);

  // Ends the visit with 700: the ledger keeps -300.
  rig.table.PlayerBank = 700;
  SavePlayerBank(rig.rig.console, rig.ledger, rig.table);
  EXPECT_EQ(rig.Read().substr(32), Record("Jane Doe", -300));
}

TEST(LedgerTest, AdvanceIsALoanRepaidAtEverySave) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Jane Doe", -300));
  rig.Join("Jane Doe");
  EXPECT_EQ(rig.sent(),
            "\r\nJane, your bank balance is only $ -300\r\n"
            "I will have to advance you some working capital.\r\n\r\n");
  rig.table.PlayerBank = 1500;
  SavePlayerBank(rig.rig.console, rig.ledger, rig.table);
  EXPECT_EQ(DecodeRecord([&] {
              RecordBytes b;
              std::string s = rig.Read().substr(32, 32);
              std::copy(s.begin(), s.end(), b.begin());
              return b;
            }()).Balance,
            200);
}

TEST(LedgerTest, FindsByExactNameFromRecordOne) {
  static const struct {
    const char* label;
    const char* name;
    int index;
    bool opened;
  } kCases[] = {
      {"first", "Ann", 1, false},
      {"last record is found", "Cy", 3, false},
      {"the first of two equal names", "Bo", 2, false},
      {"case counts", "ann", 5, true},
      {"empty name plays on record 0", "", 0, false},
  };
  for (const auto& c : kCases) {
    LedgerRig rig;
    rig.Write(Record("", 0) + Record("Ann", 1000) + Record("Bo", 999) +
              Record("Cy", 5) + Record("Bo", 7));
    rig.Join(c.name);
    EXPECT_EQ(rig.ledger.AccountIndex, c.index) << c.label;
    EXPECT_EQ(rig.sent().starts_with(kNotFound), c.opened) << c.label;
  }
}

TEST(LedgerTest, AdvanceOnlyBelowTheMinimumStake) {
  LedgerRig rich;
  rich.Write(Record("", 0) + Record("Ann", 1000));
  rich.Join("Ann");
  EXPECT_EQ(rich.sent(), "");
  EXPECT_EQ(rich.table.PlayerBank, 1000);
  EXPECT_FALSE(rich.table.CapitalAdvanced);

  LedgerRig poor;
  poor.Write(Record("", 0) + Record("Ann", 999));
  poor.Join("Ann");
  EXPECT_TRUE(poor.table.CapitalAdvanced);
  EXPECT_EQ(poor.table.HeldBalance, 999);
  EXPECT_EQ(poor.table.PlayerBank, 1000);
}

TEST(LedgerTest, EmptyNamePlaysOnRecordZeroWhichIsNeverListed) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Ann", 1000));
  rig.Join("");
  rig.table.PlayerBank = 1200;
  SavePlayerBank(rig.rig.console, rig.ledger, rig.table);
  EXPECT_EQ(rig.Read(), Record("", 200) + Record("Ann", 1000));
  rig.rig.platform.sent_.clear();
  rig.rig.platform.CallerTypes(At(12, 0), "x");
  ShowBankBalances(rig.rig.console, rig.ledger);
  EXPECT_EQ(rig.sent(), "\r\n\r\nAnn                              1000\r\n"
                        "\r\n\r\nPress any key to continue...X\r\n\r\n");
}

TEST(LedgerTest, ListingColumns) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Jane Doe", -300) +
            Record("Fill All Twenty Five Colu", 12345678) + Record("Z", 1000));
  rig.rig.platform.CallerTypes(At(12, 0), "\r");
  ShowBankBalances(rig.rig.console, rig.ledger);
  EXPECT_EQ(rig.sent(),
            "\r\n\r\n"
            "Jane Doe                         -300\r\n"
            "Fill All Twenty Five Colu     12345678\r\n"
            "Z                                1000\r\n"
            "\r\n\r\nPress any key to continue...\r\n\r\n");
}

TEST(LedgerTest, CorruptFilesReadSafely) {
  const std::string whole = Record("", 0) + Record("Ann", 1000) +
                            Record("Bo", 2000);
  // Truncated at every length: the lookup ends at the last whole record and
  // a new account lands right after it, over the partial tail.
  for (size_t length = 0; length <= whole.size(); ++length) {
    LedgerRig rig;
    rig.Write(whole.substr(0, length));
    ASSERT_TRUE(OpenLedger(rig.ledger).ok());
    rig.Join("Bo");
    const size_t whole_records = std::max<size_t>(length / 32, 1);
    const bool found = length == whole.size();
    EXPECT_EQ(rig.ledger.AccountIndex, found ? 2 : int(whole_records))
        << length;
    std::string expected = whole.substr(0, whole_records * 32);
    if (length < 32) expected = Record("", 0);
    if (!found) expected += Record("Bo", 0);
    EXPECT_EQ(rig.Read(), expected) << length;
  }
}

TEST(LedgerTest, LengthBytesAbove25CountAs25) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Fill All Twenty Five Colu", 1500, 200));
  rig.Join("Fill All Twenty Five Colu");
  EXPECT_EQ(rig.ledger.AccountIndex, 1);
  EXPECT_EQ(rig.table.PlayerBank, 1500);
}

TEST(LedgerTest, AnExistingFileThatCannotBeOpenedIsLeftAlone) {
  LedgerRig rig;
  std::filesystem::create_directory(rig.ledger.Path);  // not a file
  EXPECT_FALSE(OpenLedger(rig.ledger).ok());
  EXPECT_TRUE(std::filesystem::is_directory(rig.ledger.Path));
}

TEST(LedgerTest, AFullLedgerNeverWritesAtAWrappedOffset) {
  LedgerRig rig;
  std::string records = Record("", 0);
  for (int n = 1; n <= kLastRecordNumber; ++n) records += Record("x", 1000);
  rig.Write(records);
  rig.Join("Newcomer");
  EXPECT_EQ(rig.ledger.AccountIndex, -1);
  EXPECT_EQ(rig.table.PlayerBank, 1000);
  rig.table.PlayerBank = 2000;
  SavePlayerBank(rig.rig.console, rig.ledger, rig.table);
  EXPECT_EQ(rig.Read(), records);
}

}  // namespace
}  // namespace zantivo
