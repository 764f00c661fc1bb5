#include "session/visit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "ledger/real6.h"
#include "platform/line/cannot_start.h"
#include "poker/table_state.h"
#include "tests/scripted_random.h"
#include "tests/stacked_deck.h"
#include "tests/visit_fixture.h"

namespace zantivo {
namespace {

// Compares a whole transcript with its golden file. Set
// ZANTIVO_UPDATE_GOLDEN=1 to write the files anew (then read the diff).
void ExpectGolden(const std::string& name, const std::string& transcript) {
  const std::string path = std::string(ZANTIVO_GOLDEN_DIR) + "/" + name;
  if (std::getenv("ZANTIVO_UPDATE_GOLDEN")) WriteFile(path, transcript);
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(transcript, ReadFile(path)) << "golden file " << path;
}

std::string Record(const std::string& name, double balance) {
  RecordBytes bytes = EncodeRecord({name, balance});
  return std::string(bytes.begin(), bytes.end());
}

// Answers for one hand that suit any deal: call or check, keep all cards.
constexpr char kPlainHand[] = "\r0\r";

TEST(VisitTest, NewCallerReadsTheDirectionsAndTheListing) {
  VisitRig rig;
  WriteFile(rig.dir.File("pkr.dat"), Record("", 0) + Record("Old Timer", 4321));
  rig.platform.CallerTypes(At(12, 0, 5), std::string("y") + "abc" + "y" + "k" +
                                             kPlainHand + "n");
  EXPECT_TRUE(rig.Run());
  ExpectGolden("new_caller.txt", rig.platform.sent);
  const std::string ledger = ReadFile(rig.dir.File("pkr.dat"));
  ASSERT_EQ(ledger.size(), 96u);
  EXPECT_EQ(ledger.substr(32, 32), Record("Old Timer", 4321));
  EXPECT_EQ(ledger[64], 8);  // "Jane Doe"
}

TEST(VisitTest, ReturningCallerWithADebtAndEnterAsYes) {
  VisitRig rig;
  WriteFile(rig.dir.File("pkr.dat"), Record("", 0) + Record("Jane Doe", -300));
  rig.platform.CallerTypes(At(12, 0, 5), std::string("n") + "n" + kPlainHand +
                                             "\r" + kPlainHand + "N");
  EXPECT_TRUE(rig.Run());
  ExpectGolden("returning_debt.txt", rig.platform.sent);
}

TEST(VisitTest, WarningBeforeEachHandThenTimeExpires) {
  VisitRig rig("Jane Doe", "Jane", 4);
  rig.platform.CallerTypes(At(12, 0, 5), std::string("nn") + kPlainHand + "y");
  // Each key restarts the idle count; the hand ends after 12:04.
  rig.platform.CallerTypes(At(12, 3, 50), "\r");
  rig.platform.CallerTypes(At(12, 4, 5), "0\r");
  rig.platform.CallerTypes(At(12, 4, 10), "y");  // never asked
  EXPECT_TRUE(rig.Run());
  ExpectGolden("time_expires.txt", rig.platform.sent);
  const std::string& sent = rig.platform.sent;
  EXPECT_NE(sent.find("Jane, your playing time has expired.\r\n\r\n"
                      "Thank-you for playing, Jane.  Come again soon!"),
            std::string::npos);
}

TEST(VisitTest, StatusForTheSysopsConsoleFollowsTheBank) {
  VisitRig rig("Jane Doe", "Jane", 30, At(23, 50));
  WriteFile(rig.dir.File("pkr.dat"), Record("", 0) + Record("Jane Doe", 2500));
  rig.platform.CallerTypes(At(23, 50, 5), std::string("nn") + kPlainHand +
                                              "y" + kPlainHand + "n");
  EXPECT_TRUE(rig.Run());
  const std::vector<VisitStatus>& statuses = rig.status_record.statuses_;
  // Drawn, account loaded, after each of the two hands.
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_FALSE(statuses[0].bank_known);
  for (const VisitStatus& status : statuses) {
    EXPECT_EQ(status.caller_name, "Jane Doe");
    EXPECT_EQ(status.time_on_minute, 23 * 60 + 50);
    EXPECT_EQ(status.start_minute, 23 * 60 + 50);
    EXPECT_EQ(status.minutes_allowed, 30);
  }
  EXPECT_TRUE(statuses[1].bank_known);
  EXPECT_EQ(statuses[1].bank, 2500);
  // A hand always moves the bank (the ante at least), and the last status
  // holds what the ledger kept.
  EXPECT_NE(statuses[2].bank, statuses[1].bank);
  const double last = statuses[3].bank;
  EXPECT_EQ(ReadFile(rig.dir.File("pkr.dat")).substr(32, 32),
            Record("Jane Doe", last));
}

TEST(VisitTest, NoTimeAtSignOnStillPlaysOneHand) {
  VisitRig rig("Jane Doe", "Jane", 0);
  rig.platform.CallerTypes(At(12, 0, 5), std::string("nn") + kPlainHand);
  EXPECT_TRUE(rig.Run());
  const std::string& sent = rig.platform.sent;
  EXPECT_NE(sent.find("Jane, you have less than 5 minutes left to play.\r\n"
                      "Your bank: $ 995"),
            std::string::npos);
  EXPECT_NE(sent.find("Jane, your playing time has expired."),
            std::string::npos);
}

TEST(VisitTest, CallerBustsAfterAHeavyLoss) {
  VisitRig rig;
  ScriptedRandom random(StackedDeck(
      "2S AS 4H AH 6C AD 8D 3C 10S 3D"));  // nothing against aces full
  // Computer: bets 25, re-raises 45, calls at the limit; second round it
  // plays its full house (round 2 raises: limit - R, R 495 -> 5).
  for (int r : {4, 8, 0, 98}) random.values_.push_back(r);
  rig.visit->game.random = &random;
  rig.platform.CallerTypes(At(12, 0, 5), std::string("nn") + "500\r500\r" +
                                             "0" "\r" + "y");
  EXPECT_TRUE(rig.Run());
  ExpectGolden("caller_busted.txt", rig.platform.sent);
  EXPECT_NE(rig.platform.sent.find("\r\nI WIN, You are BUSTED!\r\n\r\n"
                                   "\r\n\r\nThank-you for playing"),
            std::string::npos);
}

TEST(VisitTest, ComputerBustsAfterFourHeavyHands) {
  VisitRig rig;
  // Each hand the caller holds a royal flush and the computer three deuces,
  // which bet, raise and call as high as the rules let them.
  ScriptedRandom random;
  std::string keys = "nn";
  for (int hand = 0; hand < 4; ++hand) {
    for (int r : StackedDeck("AS 2H KS 2D QS 2C JS 5H 10S 9D 7C 8H")) {
      random.values_.push_back(r);
    }
    // Round 1: 45, 45, call. Round 2: 495, 495, call.
    for (int r : {8, 8, 0, 0, 0, 0}) random.values_.push_back(r);
    keys += "500\r500\r" "0" "500\r500\r" "y";
  }
  rig.visit->game.random = &random;
  rig.platform.CallerTypes(At(12, 0, 5), keys);
  EXPECT_TRUE(rig.Run());
  ExpectGolden("computer_busted.txt", rig.platform.sent);
  EXPECT_NE(rig.platform.sent.find("(Y/N)? Y\r\n\r\nYou WIN, I am BUSTED!\r\n"
                                   "\r\n\r\n\r\nThank-you for playing, Jane."
                                   "  Come again soon!\r\n"
                                   "You better watch it, this time you just "
                                   "got lucky...\r\n"),
            std::string::npos);
  EXPECT_TRUE(random.values_.empty());
}

TEST(VisitTest, MissingFilesEndWithOneNeutralLineAndNoLedgerMade) {
  VisitRig no_config;
  std::filesystem::remove(no_config.dir.File("pkr.cfg"));
  EXPECT_FALSE(no_config.Run());
  EXPECT_EQ(no_config.platform.sent, kCannotStartLine);
  EXPECT_FALSE(no_config.platform.caller_and_screen_opened);
  EXPECT_FALSE(std::filesystem::exists(no_config.dir.File("pkr.dat")));

  VisitRig no_caller;
  std::filesystem::remove(no_caller.dir.File("caller.txt"));
  EXPECT_FALSE(no_caller.Run());
  EXPECT_FALSE(no_caller.platform.caller_and_screen_opened);

  VisitRig bad_number;
  WriteFile(bad_number.dir.File("pkr.cfg"),
            bad_number.dir.File("caller.txt") + "\r\nI\r\nlots\r\n1\r\n");
  EXPECT_FALSE(bad_number.Run());
  EXPECT_FALSE(bad_number.platform.caller_and_screen_opened);
}

TEST(VisitTest, LostCarrierMidHandKeepsTheLastWholeHand) {
  VisitRig rig;
  // A balance above the stake, so the ledger holds what the caller is shown.
  WriteFile(rig.dir.File("pkr.dat"), Record("", 0) + Record("Jane Doe", 2500));
  rig.platform.CallerTypes(At(12, 0, 5), std::string("nn") + kPlainHand + "y");
  rig.platform.DropCarrierAt(At(12, 1));
  EXPECT_FALSE(rig.Run());
  const std::string& sent = rig.platform.sent;
  EXPECT_TRUE(sent.ends_with("\r\n\r\nCarrier Lost...\r\n\r\n"));
  // The banks shown after the first hand, before the question.
  const size_t question = sent.find("would you like to play another game");
  const size_t banks = sent.rfind("Your bank: $ ", question);
  ASSERT_NE(banks, std::string::npos);
  const std::string after_first =
      sent.substr(banks, sent.find("   ", banks) - banks);
  // The second hand's ante was taken when the carrier dropped.
  EXPECT_NE(sent.find("Pot: $ 10", question), std::string::npos);
  // The balance written after the first hand stays; the ante never reaches
  // the ledger.
  const std::string ledger = ReadFile(rig.dir.File("pkr.dat"));
  ASSERT_EQ(ledger.size(), 64u);
  RecordBytes bytes;
  std::copy_n(ledger.begin() + 32, 32, bytes.begin());
  EXPECT_EQ("Your bank: $ " + AmountText(DecodeRecord(bytes).Balance),
            after_first);
}

TEST(VisitTest, LocalVisitDrawsTheBarAndEchoesEverything) {
  VisitRig rig("Jane Doe", "Jane", 60, At(12, 0), "L   ");
  rig.platform.SysopTypes(At(12, 0, 5), std::string("nn") + kPlainHand + "n");
  EXPECT_TRUE(rig.Run());
  EXPECT_EQ(rig.platform.sent, "");
  EXPECT_EQ(rig.platform.calls.front(), "start:local port 0");
  const ScreenModel& screen = rig.platform.screen;
  EXPECT_EQ(screen.RowText(24).substr(4, 16), "Caller: Jane Doe");
  EXPECT_EQ(screen.RowText(19).substr(0, 7), "ZANTIVO");
  EXPECT_EQ(screen.RowText(23), std::string(80, ' '));
}

TEST(VisitTest, ControlBytesInTheFirstNameAreShownAsBlanks) {
  VisitRig rig("Jane Doe", "\x1b]0;X\x07\x9b" "2JJo\x7f");
  rig.platform.CallerTypes(At(12, 0, 5), std::string("nn") + kPlainHand + "n");
  EXPECT_TRUE(rig.Run());
  const std::string& sent = rig.platform.sent;
  const std::string shown = " ]0;X  2JJo ";
  for (const std::string& text :
       {"Hello, " + shown + ".\r\n", shown + ", would you like to play",
        "Thank-you for playing, " + shown + ".  Come"}) {
    EXPECT_NE(sent.find(text), std::string::npos) << text;
  }
  for (char c : sent) {
    const uint8_t byte = static_cast<uint8_t>(c);
    EXPECT_FALSE(byte == 27 || byte == 7 || byte == 127 ||
                 (byte >= 128 && byte <= 159))
        << static_cast<int>(byte);
  }
  // The ledger knows the caller by the full name, as before.
  EXPECT_EQ(ReadFile(rig.dir.File("pkr.dat"))[32], 8);
}

TEST(VisitTest, ACursorOrFunctionKeyIsOneKeyAtEveryKindOfPrompt) {
  VisitRig rig;
  // Each burst is what one key of the caller's terminal sends; the bursts
  // come a second apart, the answers with them.
  const char* const kBursts[] = {
      "\x1b[A",         // directions (Y/N): Esc counts as yes
      "\x1bOP",         // pause: F1 of a VT100
      "\x1b[15~",       // pause: F5 of an xterm
      "\x1b[1;5D",      // pause: Ctrl-Left
      "n",              // balances (Y/N)
      "\x1b[B\r",       // wager: one bell for the Esc, then Enter
      "\x1b[C", "1",    // count: refused, then one card
      "\x1b[[A", "1",   // position: F1 of the Linux console, then card 1
      "\x1b",           // wager: a slow Esc ...
      "[A\r",           // ... then [ and A a second later are keys too
      "n",              // play again (Y/N)
  };
  int64_t at = At(12, 0, 5);
  for (const char* burst : kBursts) {
    rig.platform.CallerTypes(at, burst);
    at += 1000;
  }
  EXPECT_TRUE(rig.Run());
  const std::string& sent = rig.platform.sent;
  static const struct {
    const char* prompt;
    const char* seen;
  } kCases[] = {
      {"directions", "(Y/N)? \r\n\r\n\r\n                    HELP\r\n"},
      {"first pause", "continue...\r\n\r\n\r\nThe hands are evaluated"},
      {"second pause", "continue...\r\n\r\n\r\nIf a player has"},
      {"third pause", "continue...\r\n\r\nDo you want to see the Bank "
                      "Balances (Y/N)? N\r\n"},
      {"wager", "Enter your wager $ \a\r\n"},
      {"count", "? \r\nInvalid Entry.  How many cards do you want (0-"},
      {"position", "Replace card number (1-5)? \r\nInvalid Entry.  "
                   "Replace card number (1-5)? 1\r\n"},
      {"slow Esc then [", "Enter your wager $ \a\a\a\r\n"},
  };
  for (const auto& c : kCases) {
    EXPECT_NE(sent.find(c.seen), std::string::npos) << c.prompt;
  }
  EXPECT_NE(sent.find("would you like to play another game (Y/N)? N\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace zantivo
