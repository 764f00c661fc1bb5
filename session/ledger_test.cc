/*
 * Checks a caller's account from opening the ledger through lookup, stake and save, comparing
 * exact bytes sent to the caller, the sysop's log events and the raw ledger file. Most tests use a
 * LedgerRig, whose ledger works through a fake file system over a temporary directory, so a chosen
 * file call can be made to fail. The usual path is to write records, Join, set table.PlayerBank as
 * if hands had been played, save, and read the file back. Join must come before a save, because it
 * sets the record number and booked balance the save works from.
 */
#include "session/ledger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "ledger/real6.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// Builds the 32 bytes of one stored record. A length_byte of 0xff keeps the length that
// EncodeRecord wrote; another value replaces it, which is how a test stores a length no valid name
// has.
std::string Record(const std::string& name, double balance,
                   uint8_t length_byte = 0xff) {
  RecordBytes bytes = EncodeRecord({name, balance});
  if (length_byte != 0xff) bytes[0] = length_byte;
  return std::string(bytes.begin(), bytes.end());
}

// The sysop's log as lines, "zantivo: " before each event; taken away.
std::string TakeSysopLines(RecordingSysopLog& log) {
  std::string lines;
  for (const std::string& event : log.events_) lines += "zantivo: " + event + "\n";
  log.events_.clear();
  return lines;
}

// One ledger with its own directory, dialogue and table. The ledger keeps a pointer to the fake
// file system, so files must be declared before ledger and live as long.
struct LedgerRig {
  LedgerRig() {
    ledger.Path = dir.File("pkr.dat");
    ledger.Log = &rig.platform.log;
  }
  // Write and Read take only the path and bypass the fake file system, so they neither use up an
  // armed failure nor meet one.
  void Write(const std::string& bytes) { WriteFile(ledger.Path, bytes); }
  std::string Read() { return ReadFile(ledger.Path); }
  // FindAccount and LoadPlayerBank as the visit calls them.
  void Join(const std::string& name) {
    // FindAccount goes first: it fills in the account balance that LoadPlayerBank compares with
    // the minimum stake. The first name is fixed, so the advance message says Jane whatever name
    // is looked up.
    FindAccount(rig.dialogue, ledger, name);
    LoadPlayerBank(rig.dialogue, ledger, table, "Jane");
  }
  const std::string& sent() { return rig.platform.sent; }

  TempDir dir;
  DialogueRig rig;
  FakeFileSystem files{PosixFileSystem()};
  Ledger ledger{files};
  TableState table;
};

// Ends with the blank line FindAccount writes after opening an account, so an advance message that
// follows starts with its own line end.
const char kNotFound[] =
    "\r\nA bank account in your name was not found.\r\n"
    "So, I am openning one for you.\r\n\r\n";

TEST(LedgerTest, FirstCallerCreatesTheFileAndAnAccount) {
  LedgerRig rig;
  ASSERT_TRUE(OpenLedger(rig.ledger).ok());
  // Record 0 is blank: an empty name and a zero balance encode as 32 zero bytes.
  EXPECT_EQ(rig.Read(), std::string(32, '\0'));
  rig.Join("Jane Doe");
  EXPECT_EQ(rig.sent(), std::string(kNotFound) +
                            "\r\nJane, your bank balance is only $ 0\r\n"
                            "I will have to advance you some working "
                            "capital.\r\n\r\n");
  // The account is appended with balance 0. The 1000 advanced exists only on the table and is not
  // written to the file.
  EXPECT_EQ(rig.Read(), std::string(32, '\0') + Record("Jane Doe", 0));
  EXPECT_EQ(rig.ledger.AccountIndex, 1);
  EXPECT_EQ(rig.table.PlayerBank, 1000);

  // Ends the visit with 700: the ledger keeps -300.
  rig.table.PlayerBank = 700;
  // The advance is taken back out: (0 held + 700) - 1000 = -300, so a balance may go below zero.
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  EXPECT_EQ(rig.Read().substr(32), Record("Jane Doe", -300));
}

// Starts from a negative balance, which is still below the stake and so brings a new advance on
// top of the debt.
TEST(LedgerTest, AdvanceIsALoanRepaidAtEverySave) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Jane Doe", -300));
  rig.Join("Jane Doe");
  EXPECT_EQ(rig.sent(),
            "\r\nJane, your bank balance is only $ -300\r\n"
            "I will have to advance you some working capital.\r\n\r\n");
  // Saved as (-300 held + 1500) - 1000 = 200, which is a change of +500 against the booked -300.
  rig.table.PlayerBank = 1500;
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  EXPECT_EQ(DecodeRecord([&] {
              RecordBytes b;
              std::string s = rig.Read().substr(32, 32);
              std::copy(s.begin(), s.end(), b.begin());
              return b;
            }())
                .Balance,
            200);
}

// The five records are numbered 0 to 4, so a name that is not found gets number 5. Bo is stored at
// 2 and at 4, and the lower number wins.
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
    // Only the start of the output is compared, because balances below 1000, such as Bo's 999, add
    // the advance message after it.
    EXPECT_EQ(rig.sent().starts_with(kNotFound), c.opened) << c.label;
  }
}

// Tests both sides of the limit: a balance of exactly 1000 is staked as it is, while 999 is
// replaced on the table by 1000.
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
  // The true balance is held aside, since the save needs it to take the advance back out: an even
  // game gives (999 + 1000) - 1000 = 999.
  EXPECT_EQ(poor.table.HeldBalance, 999);
  EXPECT_EQ(poor.table.PlayerBank, 1000);
}

// Record number 0 is a valid account for saving, as only negative numbers are skipped, but the
// listing starts at record 1.
TEST(LedgerTest, EmptyNamePlaysOnRecordZeroWhichIsNeverListed) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Ann", 1000));
  rig.Join("");
  rig.table.PlayerBank = 1200;
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  // Record 0 had 0 and was advanced 1000, so ending with 1200 books 200.
  EXPECT_EQ(rig.Read(), Record("", 200) + Record("Ann", 1000));
  // Drops the advance message that Join sent, leaving only the listing to compare.
  rig.rig.platform.sent.clear();
  // The listing waits for a key, so one must be queued first. It is echoed in upper case with a
  // line end, and the listing then adds another.
  rig.rig.platform.CallerTypes(At(12, 0), "x");
  ShowBankBalances(rig.rig.dialogue, rig.ledger);
  EXPECT_EQ(rig.sent(),
            "\r\n\r\nAnn                              1000\r\n"
            "\r\n\r\nPress any key to continue...X\r\n\r\n");
}

// Names are padded to 30 and balances right-aligned in 7. The 25-byte name is the longest that a
// record holds, and its 8-digit balance runs one column past the field instead of being cut.
TEST(LedgerTest, ListingColumns) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Jane Doe", -300) +
            Record("Fill All Twenty Five Colu", 12345678) + Record("Z", 1000));
  rig.rig.platform.CallerTypes(At(12, 0), "\r");
  ShowBankBalances(rig.rig.dialogue, rig.ledger);
  EXPECT_EQ(rig.sent(),
            "\r\n\r\n"
            "Jane Doe                         -300\r\n"
            "Fill All Twenty Five Colu     12345678\r\n"
            "Z                                1000\r\n"
            "\r\n\r\nPress any key to continue...\r\n\r\n");
}

TEST(LedgerTest, CorruptFilesReadSafely) {
  const std::string whole =
      Record("", 0) + Record("Ann", 1000) + Record("Bo", 2000);
  // Truncated at every length: the lookup ends at the last whole record and
  // a new account lands right after it, over the partial tail.
  for (size_t length = 0; length <= whole.size(); ++length) {
    // A new rig for each length keeps an account opened in one round out of the next.
    LedgerRig rig;
    rig.Write(whole.substr(0, length));
    // OpenLedger must come before the lookup: with fewer than 32 bytes there is no whole record 0,
    // and this call puts the blank one in place.
    ASSERT_TRUE(OpenLedger(rig.ledger).ok());
    rig.Join("Bo");
    // At least 1, because record 0 exists after OpenLedger even when the file was empty. A length
    // of 70 gives 2 whole records and a tail of 6 bytes.
    const size_t whole_records = std::max<size_t>(length / 32, 1);
    // Bo is the last record, so cutting even one byte loses it. At length 95 the lookup opens a
    // new Bo at number 2 with balance 0, in place of the 2000 that was cut.
    const bool found = length == whole.size();
    EXPECT_EQ(rig.ledger.AccountIndex, found ? 2 : int(whole_records))
        << length;
    std::string expected = whole.substr(0, whole_records * 32);
    if (length < 32) expected = Record("", 0);
    // The new record starts at a multiple of 32. For a length of 70 it begins at byte 64 and
    // covers the 6 leftover bytes, so no later record is shifted.
    if (!found) expected += Record("Bo", 0);
    EXPECT_EQ(rig.Read(), expected) << length;
  }
}

// The stored length byte says 200, far more than the name field holds. Counting it as 25 keeps the
// name within its field, so the lookup still matches and the balance is read from its own place.
TEST(LedgerTest, LengthBytesAbove25CountAs25) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Fill All Twenty Five Colu", 1500, 200));
  rig.Join("Fill All Twenty Five Colu");
  EXPECT_EQ(rig.ledger.AccountIndex, 1);
  EXPECT_EQ(rig.table.PlayerBank, 1500);
}

TEST(LedgerTest, AnExistingFileThatCannotBeOpenedIsLeftAlone) {
  LedgerRig rig;
  // A directory cannot be opened for writing, which makes the open fail without the fake file
  // system. OpenLedger must report that and not remove or replace what is there.
  std::filesystem::create_directory(rig.ledger.Path);  // not a file
  EXPECT_FALSE(OpenLedger(rig.ledger).ok());
  EXPECT_TRUE(std::filesystem::is_directory(rig.ledger.Path));
}

// AccountIndex is an int16_t, so a number past kLastRecordNumber must be refused before it is
// narrowed. The caller then gets -1 and plays on an advance.
TEST(LedgerTest, AFullLedgerNeverWritesAtAWrappedOffset) {
  LedgerRig rig;
  std::string records = Record("", 0);
  // Fills every number up to and including kLastRecordNumber; with one record fewer the newcomer
  // would still get an account.
  for (int n = 1; n <= kLastRecordNumber; ++n) records += Record("x", 1000);
  rig.Write(records);
  rig.Join("Newcomer");
  EXPECT_EQ(rig.ledger.AccountIndex, -1);
  EXPECT_EQ(rig.table.PlayerBank, 1000);
  rig.table.PlayerBank = 2000;
  // With AccountIndex at -1 the save returns before it touches the file, so the 1000 won here is
  // not kept.
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  EXPECT_EQ(rig.Read(), records);
}

const char kCannotSave[] = "Your bank balance cannot be saved right now.\r\n";

// Every file call of every step failing in turn: what the caller sees, the
// one line the sysop gets, and the file afterwards. "P" stands for the
// ledger's path in the sysop's line.
TEST(LedgerTest, EachFailedFileCallIsToldAndNothingIsGuessed) {
  const std::string kStart = Record("", 0) + Record("Ann", 1000);
  // The form used when the lookup itself failed: a blank line, the message, a blank line. Where
  // the not-found sentence comes first, the rows drop the leading line end with substr(2), since
  // that sentence has already ended its line.
  const std::string kUnsaved = "\r\n" + std::string(kCannotSave) + "\r\n";
  const std::string kAdvance =
      "\r\nJane, your bank balance is only $ 0\r\n"
      "I will have to advance you some working capital.\r\n\r\n";
  const std::string kListing =
      "\r\n\r\nAnn                              1000\r\n"
      "\r\n\r\nPress any key to continue...X\r\n\r\n";
  const std::string kEmptyListing =
      "\r\n\r\n\r\n\r\nPress any key to continue...X\r\n\r\n";
  // The values index kSteps for the labels, so both lists must keep the same order.
  enum Step { kOpenLedger, kOpenEmpty, kListingStep, kFindAnn, kOpenCy, kSave };
  static const char* const kSteps[] = {
      "OpenLedger",         "OpenLedger on an empty file", "ShowBankBalances",
      "FindAccount of Ann", "FindAccount of Cy (new)",     "SavePlayerBank"};
  const std::string kLookup =
      "zantivo: P: cannot look up or open the account of ";
  const std::string kSaveFailed =
      "zantivo: P: cannot save the balance of record 1";
  // Each row names a step, the file call that fails in it and the error given. A failed write
  // leaves the file unchanged, whereas a failed sync comes after the bytes went in, so those rows
  // expect the new record or balance in the file and the word durably in the account messages.
  const struct {
    Step step;
    FileCall call;
    int error;
    std::string caller;  // what the step sends
    std::string sysop;   // standard error
    std::string file;    // afterwards
  } kCases[] = {
      {kOpenLedger, FileCall::kOpen, EACCES, "",
       "zantivo: P: cannot make sure the ledger exists: open: Permission "
       "denied\n",
       kStart},
      {kOpenLedger, FileCall::kLock, ENOLCK, "",
       "zantivo: P: cannot make sure the ledger exists: lock: No locks "
       "available\n",
       kStart},
      {kOpenLedger, FileCall::kSize, EIO, "",
       "zantivo: P: cannot make sure the ledger exists: size: Input/output "
       "error\n",
       kStart},
      {kOpenEmpty, FileCall::kWrite, ENOSPC, "",
       "zantivo: P: cannot make sure the ledger exists: write: No space left "
       "on device\n",
       ""},
      {kOpenEmpty, FileCall::kSync, EIO, "",
       "zantivo: P: cannot make sure the ledger exists: fdatasync: "
       "Input/output error\n",
       Record("", 0)},
      {kListingStep, FileCall::kOpen, EACCES, kEmptyListing,
       "zantivo: P: cannot list the balances: open: Permission denied\n",
       kStart},
      {kListingStep, FileCall::kLock, EINTR, kEmptyListing,
       "zantivo: P: cannot list the balances: lock: Interrupted system call\n",
       kStart},
      {kListingStep, FileCall::kSize, EIO, kEmptyListing,
       "zantivo: P: cannot list the balances: size: Input/output error\n",
       kStart},
      {kListingStep, FileCall::kRead, EIO, kEmptyListing,
       "zantivo: P: cannot list the balances: read: Input/output error\n",
       kStart},
      // A lookup that cannot read never opens a new account over the old.
      {kFindAnn, FileCall::kOpen, EACCES, kUnsaved + kAdvance,
       kLookup + "\"Ann\": open: Permission denied\n", kStart},
      {kFindAnn, FileCall::kLock, ENOLCK, kUnsaved + kAdvance,
       kLookup + "\"Ann\": lock: No locks available\n", kStart},
      {kFindAnn, FileCall::kSize, EIO, kUnsaved + kAdvance,
       kLookup + "\"Ann\": size: Input/output error\n", kStart},
      {kFindAnn, FileCall::kRead, EIO, kUnsaved + kAdvance,
       kLookup + "\"Ann\": read: Input/output error\n", kStart},
      {kOpenCy, FileCall::kRead, EIO, kUnsaved + kAdvance,
       kLookup + "\"Cy\": read: Input/output error\n", kStart},
      {kOpenCy, FileCall::kWrite, ENOSPC,
       "\r\nA bank account in your name was not found.\r\n" +
           kUnsaved.substr(2) + kAdvance,
       kLookup + "\"Cy\": write: No space left on device\n", kStart},
      {kOpenCy, FileCall::kWrite, EFBIG,
       "\r\nA bank account in your name was not found.\r\n" +
           kUnsaved.substr(2) + kAdvance,
       kLookup + "\"Cy\": write: File too large\n", kStart},
      // The account is in the file; it may not be on the disk.
      {kOpenCy, FileCall::kSync, EIO,
       "\r\nA bank account in your name was not found.\r\n"
       "So, I am openning one for you.\r\n" +
           std::string(kCannotSave) + "\r\n" + kAdvance,
       "zantivo: P: cannot open the account of \"Cy\" durably: fdatasync: "
       "Input/output error\n",
       kStart + Record("Cy", 0)},
      {kSave, FileCall::kOpen, EMFILE, kCannotSave,
       kSaveFailed + ": open: Too many open files\n", kStart},
      {kSave, FileCall::kLock, ENOLCK, kCannotSave,
       kSaveFailed + ": lock: No locks available\n", kStart},
      {kSave, FileCall::kSize, EIO, kCannotSave,
       kSaveFailed + ": size: Input/output error\n", kStart},
      {kSave, FileCall::kRead, EIO, kCannotSave,
       kSaveFailed + ": read: Input/output error\n", kStart},
      {kSave, FileCall::kWrite, ENOSPC, kCannotSave,
       kSaveFailed + ": write: No space left on device\n", kStart},
      {kSave, FileCall::kSync, EIO, kCannotSave,
       kSaveFailed + " durably: fdatasync: Input/output error\n",
       Record("", 0) + Record("Ann", 1100)},
  };
  for (const auto& c : kCases) {
    const std::string label =
        std::string(kSteps[c.step]) + ", " + FileCallName(c.call);
    LedgerRig rig;
    // Only the empty-file step makes OpenLedger write and sync, because a file that already holds
    // record 0 needs neither.
    rig.Write(c.step == kOpenEmpty ? "" : kStart);
    // A save needs a joined caller. This is done before the failure is armed, so that the save
    // meets it and not the lookup. The change to book is 1100 - 1000 = 100.
    if (c.step == kSave) {
      rig.Join("Ann");
      rig.table.PlayerBank = 1100;
    }
    rig.rig.platform.sent.clear();
    // Only the listing reads this key; the other steps leave it unread.
    rig.rig.platform.CallerTypes(At(12, 0), "x");
    // Armed after all preparation, and for one call only, so the step under test is the one that
    // meets it.
    rig.files.Fail(c.call, c.error);
    rig.rig.platform.log.events_.clear();
    switch (c.step) {
      case kOpenLedger:
      case kOpenEmpty:
        EXPECT_FALSE(OpenLedger(rig.ledger).ok()) << label;
        break;
      case kListingStep:
        ShowBankBalances(rig.rig.dialogue, rig.ledger);
        break;
      case kFindAnn:
        rig.Join("Ann");
        break;
      case kOpenCy:
        rig.Join("Cy");
        break;
      case kSave:
        SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
        break;
    }
    std::string sysop = TakeSysopLines(rig.rig.platform.log);
    // The temporary path differs from run to run, so it is replaced by P before comparing. The
    // loop ends when no copy of the path is left.
    for (size_t at; (at = sysop.find(rig.ledger.Path)) != std::string::npos;) {
      sysop.replace(at, rig.ledger.Path.size(), "P");
    }
    EXPECT_EQ(rig.sent(), c.caller) << label;
    EXPECT_EQ(sysop, c.sysop) << label;
    EXPECT_EQ(rig.Read(), c.file) << label;
    // Failed calls are marked with " !" at the end. Exactly one proves that the step reached the
    // armed call and did not run into the failure again.
    EXPECT_EQ(std::count_if(
                  rig.files.calls.begin(), rig.files.calls.end(),
                  [](const std::string& call) { return call.ends_with(" !"); }),
              1)
        << label;
    // A failed sync is left out because that account is in the file: its caller keeps a record
    // number, and later saves go to it.
    if (c.step == kFindAnn ||
        (c.step == kOpenCy && c.call != FileCall::kSync)) {
      // Played without a record: nothing is ever written for it.
      EXPECT_EQ(rig.ledger.AccountIndex, -1) << label;
      rig.table.PlayerBank = 1500;
      // The armed failure is used up by now, so a write would succeed. The file stays the same
      // only because the save stops at record number -1.
      SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
      EXPECT_EQ(rig.Read(), c.file) << label;
    }
  }
}

TEST(LedgerTest, AFailedSaveIsToldOnceAndItsChangeCarriedToTheNext) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Ann", 1000));
  rig.Join("Ann");
  // This failure stays until Heal, so both of the following saves meet it.
  rig.files.Fail(FileCall::kWrite, ENOSPC, 1, /*stays=*/true);
  rig.rig.platform.log.events_.clear();
  rig.table.PlayerBank = 990;
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  rig.table.PlayerBank = 970;
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  const std::string sysop = TakeSysopLines(rig.rig.platform.log);
  EXPECT_EQ(rig.sent(), kCannotSave);                          // once
  EXPECT_EQ(std::count(sysop.begin(), sysop.end(), '\n'), 2);  // each time
  rig.files.Heal();
  rig.table.PlayerBank = 965;
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  // BookedBalance stayed at 1000 through both failures, so the third save books 965 - 1000 = -35
  // at once. Had it moved with the failed saves, only -5 would be booked and the file would say
  // 995.
  EXPECT_EQ(rig.Read(), Record("", 0) + Record("Ann", 965));
}

TEST(LedgerTest, SavesBookTheChangeSoOtherWritersAreKept) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Ann", 500));
  rig.Join("Ann");  // 500: plays with 1000 advanced
  // Books (500 held + 950) - 1000 = 450, a change of -50.
  rig.table.PlayerBank = 950;
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  EXPECT_EQ(rig.Read().substr(32), Record("Ann", 450));
  // The sysop renames the account and sets a balance; the same caller
  // loses 5 on another node.
  rig.Write(Record("", 0) + Record("Ann Renamed", 777777 - 5));
  // The door's own balance goes from 450 to 400, so -50 is added to whatever the record holds now:
  // 777772 becomes 777722. The record is addressed by number, so the new name does not matter and
  // is kept.
  rig.table.PlayerBank = 900;
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  EXPECT_EQ(rig.Read(), Record("", 0) + Record("Ann Renamed", 777777 - 5 - 50));
  // This is the door's own running balance and not the file's 777722; the next change is measured
  // from it.
  EXPECT_EQ(rig.ledger.BookedBalance, 400);
}

// The flag needs both a successful write and a balance different from the booked one, so each is
// withheld in turn.
TEST(LedgerTest, BalanceChangedOnlyBySavesThatWroteADifferentBalance) {
  LedgerRig rig;
  rig.Write(Record("", 0) + Record("Ann", 1000));
  rig.Join("Ann");
  rig.table.PlayerBank = 1000;  // a hand that came out even
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  EXPECT_FALSE(rig.ledger.BalanceChanged);
  rig.files.Fail(FileCall::kWrite, ENOSPC);
  rig.table.PlayerBank = 990;
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  EXPECT_FALSE(rig.ledger.BalanceChanged);  // nothing reached the file
  // The same save again, with the failure used up: the 10 lost is still unbooked and now reaches
  // the file.
  SavePlayerBank(rig.rig.dialogue, rig.ledger, rig.table);
  EXPECT_TRUE(rig.ledger.BalanceChanged);
}

// The escape, bell, 0x7f and 0x9b bytes become blanks. 0xa0 lies just past the blanked range and
// passes through unchanged, as do 0xe9 and the printable rest of the escape sequence.
TEST(LedgerTest, ControlBytesInNamesAreListedAsBlanks) {
  LedgerRig rig;
  const std::string stored =
      Record("", 0) +
      Record(std::string("A\x1b[2J\x07\x7f\x9b\xa0\xe9z", 11), 1000);
  rig.Write(stored);
  rig.rig.platform.CallerTypes(At(12, 0), "x");
  ShowBankBalances(rig.rig.dialogue, rig.ledger);
  // Shown as 11 bytes padded to 30, the field of 7 after them.
  EXPECT_EQ(rig.sent(),
            "\r\n\r\nA [2J   \xa0\xe9z" + std::string(19, ' ') +
                "   1000\r\n\r\n\r\nPress any key to continue...X\r\n\r\n");
  // Blanking applies to the shown line only. The stored name must keep its bytes, or its owner
  // would no longer be found.
  EXPECT_EQ(rig.Read(), stored);
}

}  // namespace
}  // namespace zantivo

namespace zantivo {
namespace {

// Runs a whole visit with every write failing, to show that the failures met at start-up and
// lookup do not end it and that two hands are still played.
TEST(LedgerTest, AVisitWhoseLedgerCannotBeWrittenIsToldOnceAndPlaysOn) {
  VisitRig rig;
  rig.files.Fail(FileCall::kWrite, ENOSPC, 1, /*stays=*/true);
  rig.platform.CallerTypes(At(12, 0, 5), "nn\r0\ry\r0\rn");
  EXPECT_TRUE(rig.Run());
  const std::string sysop = TakeSysopLines(rig.platform.log);
  const std::string& sent = rig.platform.sent;
  EXPECT_NE(
      sent.find("\r\n\r\n\r\nA bank account in your name was not found.\r\n"
                "Your bank balance cannot be saved right now.\r\n\r\n"
                "\r\nJane, your bank balance is only $ 0\r\n"),
      std::string::npos);
  // First and last position are equal, so the message occurs once. The saves after each hand add
  // none, as they return early without a record number.
  EXPECT_EQ(sent.find(kCannotSave), sent.rfind(kCannotSave));
  EXPECT_NE(sent.find("Thank-you for playing, Jane."), std::string::npos);
  // Each failure once, the visit's start and end around them.
  const std::string path = rig.dir.File("pkr.dat");
  // Two failures are logged, one from OpenLedger and one from the lookup. The skipped saves log
  // nothing, and the 10 lost shows only in the closing line.
  EXPECT_EQ(sysop,
            "zantivo: visit starts: remote on stdio, 60 minutes allowed\n"
            "zantivo: " + path +
                ": cannot make sure the ledger exists: write: No space left "
                "on device\n"
                "zantivo: " + path +
                ": cannot look up or open the account of \"Jane Doe\": write: "
                "No space left on device\n"
                "zantivo: visit ends: farewell, 2 hands, no record kept, bank "
                "shown 1000 at start, 990 at end\n");
  // The file was created, but neither the blank record 0 nor the account could be written to it.
  EXPECT_EQ(ReadFile(rig.dir.File("pkr.dat")), "");  // nothing went in
}

}  // namespace
}  // namespace zantivo
