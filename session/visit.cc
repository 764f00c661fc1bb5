#include "session/visit.h"

#include <optional>

#include "door/prompts.h"
#include "door/status_bar.h"
#include "door/visit_end.h"
#include "platform/files/file_system.h"
#include "platform/status.h"
#include "poker/hand_cycle.h"
#include "session/checks.h"
#include "session/directions.h"
#include "text/printable.h"

namespace zantivo {
namespace {

constexpr char kTitle[] = "ZANTIVO";
constexpr char kVersion[] = "B.01.08";

// The most of a set-up file that is read: both are a few short lines.
constexpr size_t kSetUpFileBytes = 4096;

// The door cannot start: the caller is told in one neutral line (the
// sysop's log has the cause), and the visit ends with the terminal
// untouched.
[[noreturn]] void CannotStart(Platform& platform) {
  // A board that stops the door wants the node back, not a word more.
  if (!platform.HangUpRequested()) platform.TellCallerCannotStart();
  throw VisitEnded{"set-up failed"};
}

// Reads pkr.cfg and the caller file. Nothing is shown yet, so a file that
// cannot be read ends the visit with the terminal untouched; the sysop's
// log says why.
void SetUp(Visit& visit) {
  Platform& platform = visit.dialogue.platform();
  SysopLog& log = platform.Log();
  FileSystem& files = *visit.ledger.Files;
  Status status;
  std::optional<std::string> config_text =
      files.ReadTextStart(visit.config_path, kSetUpFileBytes, &status);
  if (!config_text) {
    log.Write(status.Within("set-up").ToString());
    CannotStart(platform);
  }
  DoorConfig config =
      ParseDoorConfig(*config_text, platform.Now().MinuteOfDay());
  if (config.CallerFilePathCut) {
    log.Write(visit.config_path +
              " line 1: the caller file's path is cut at 128 characters");
  }
  if (config.NumberError) {
    log.Write(visit.config_path + " line " +
              std::to_string(config.NumberErrorLine) + ": " +
              (config.NumberErrorLine == 3 ? "minutes allowed" : "COM port") +
              " is not a whole number from -32768 to 32767: \"" +
              config.NumberErrorText + "\"");
    CannotStart(platform);
  }
  std::optional<std::string> caller_text =
      files.ReadTextStart(config.CallerFilePath, kSetUpFileBytes, &status);
  if (!caller_text) {
    log.Write(
        status.Within("set-up: caller file (" + visit.config_path + " line 1)")
            .ToString());
    CannotStart(platform);
  }
  CallerInfo caller = ParseCallerInfo(*caller_text);
  log.SetCaller(caller.CallerName);
  // The first name is only ever shown, in the greeting and the personal
  // messages; a name from a hand-made caller file must not send the
  // caller's terminal its own commands. The full name is the ledger's key
  // and stays as it is.
  caller.FirstName = BlankControls(caller.FirstName);
  visit.dialogue.Configure(config, caller);
}

// Hands the sysop's console who plays, since when, until when, and with
// what bank once the account is loaded.
void PublishStatus(Visit& visit, int time_on_minute, bool bank_known) {
  Dialogue& dialogue = visit.dialogue;
  VisitStatus status;
  status.caller_name = dialogue.caller().CallerName;
  status.time_on_minute = time_on_minute;
  status.start_minute = dialogue.config().StartMinute;
  status.minutes_allowed = dialogue.config().MinutesAllowed;
  status.bank_known = bank_known;
  status.bank = visit.game.table.PlayerBank;
  if (visit.observer != nullptr) visit.observer->StatusChanged(status);
}

// What the visit has come to, for the log line of its end.
struct VisitRecord {
  int time_on_minute = 0;
  int hands = 0;
  bool bank_loaded = false;
  Amount loaded_bank = 0;     // as the game showed it
  Amount loaded_balance = 0;  // as the ledger held it
};

// What the log says of the caller's money: the balance the ledger holds,
// at the account's loading and now, as `zantivo-ledger list` shows it; and
// where that is not what the caller was shown (the stake advanced to a
// poor caller, a hand cut short), the bank shown too, named as such.
std::string BanksForLog(const Visit& visit, const VisitRecord& record) {
  if (!record.bank_loaded) return "bank not loaded";
  const Amount shown_end = visit.game.table.PlayerBank;
  const std::string shown = "bank shown " + AmountText(record.loaded_bank) +
                            " at start, " + AmountText(shown_end) + " at end";
  if (visit.ledger.AccountIndex < 0) return "no record kept, " + shown;
  const Amount kept_end = visit.ledger.Account.Balance;
  std::string said = "balance " + AmountText(record.loaded_balance) +
                     " at start, " + AmountText(kept_end) + " at end";
  if (record.loaded_balance != record.loaded_bank || kept_end != shown_end) {
    said += "; " + shown;
  }
  return said;
}

// pkr.cfg and the caller file read, the line and the local screen opened,
// the status bar drawn.
void StartUp(Visit& visit, VisitRecord& record) {
  Dialogue& dialogue = visit.dialogue;
  SysopLog& log = dialogue.platform().Log();
  visit.game.table = TableState{};
  visit.ledger.Account = BankRecord{};
  visit.ledger.Log = &log;
  SetUp(visit);
  if (!dialogue.platform().OpenCallerAndScreen(dialogue.local_mode(),
                                               dialogue.config().PortIndex)) {
    CannotStart(dialogue.platform());
  }
  log.VisitStarts(
      std::string("visit starts: ") +
      (dialogue.local_mode() ? "local" : "remote on " + visit.line_name) + ", " +
      std::to_string(dialogue.config().MinutesAllowed) + " minutes allowed");
  record.time_on_minute = DrawStatusBar(dialogue);
  PublishStatus(visit, record.time_on_minute, false);
}

// The banner, the caller greeted, the directions and the balances offered.
void Greet(Visit& visit) {
  Dialogue& dialogue = visit.dialogue;
  for (int i = 0; i < 3; ++i) dialogue.DoorWriteLn();
  dialogue.DoorWriteLn(std::string(kTitle) + " - " + kVersion);
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn("Hello, " + dialogue.caller().FirstName + ".");
  dialogue.DoorWriteLn();
  // Only a door that has started makes the ledger, so a mistake of set-up
  // leaves no empty pkr.dat behind; and only once the caller has the
  // door's first screen, since another program may hold the ledger's lock
  // for a while (the sysop is served meanwhile). A ledger that cannot be
  // made sure of never ends the visit: the caller is told when the account
  // is looked up, and plays without a record.
  OpenLedger(visit.ledger);
  dialogue.DoorWrite("Do you need to read the directions (Y/N)? ");
  if (GetKey(dialogue) != 'N') ShowDirections(dialogue, visit.game.table);
  dialogue.DoorWrite("Do you want to see the Bank Balances (Y/N)? ");
  if (GetKey(dialogue) != 'N') ShowBankBalances(dialogue, visit.ledger);
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn();
}

// The caller's account found or opened, and the caller's bank staked.
void LoadAccount(Visit& visit, VisitRecord& record) {
  Dialogue& dialogue = visit.dialogue;
  TableState& table = visit.game.table;
  FindAccount(dialogue, visit.ledger, dialogue.caller().CallerName);
  LoadPlayerBank(dialogue, visit.ledger, table, dialogue.caller().FirstName);
  table.Pot = 0;
  record.bank_loaded = true;
  record.loaded_bank = table.PlayerBank;
  record.loaded_balance = visit.ledger.Account.Balance;
  PublishStatus(visit, record.time_on_minute, true);
  dialogue.DoorWriteLn();
}

// Hand after hand until the caller stops, the time is over or a bank cannot
// pay the ante; returns how ("farewell", "time over", "bank busted"). Time
// is tested only after a whole hand.
std::string PlayHands(Visit& visit, VisitRecord& record) {
  Dialogue& dialogue = visit.dialogue;
  Game& game = visit.game;
  const std::string& first_name = dialogue.caller().FirstName;
  std::string how = "bank busted";
  if (!CheckTimeAndBust(dialogue, game)) return how;
  bool play_again = true;
  while (play_again) {
    PlayHand(game);
    ShowBanks(game);
    dialogue.DoorWriteLn();
    SavePlayerBank(dialogue, visit.ledger, game.table);
    ++record.hands;
    PublishStatus(visit, record.time_on_minute, true);
    if (CallerTimeRemainsAt(dialogue.config(),
                            dialogue.platform().Now().MinuteOfDay())) {
      dialogue.DoorWrite(first_name +
                         ", would you like to play another game (Y/N)? ");
      play_again = GetKey(dialogue) != 'N';
      how = "farewell";
      if (play_again) {
        play_again = CheckTimeAndBust(dialogue, game);
        how = "bank busted";
      }
    } else {
      dialogue.DoorWrite(first_name + ", your playing time has expired.");
      play_again = false;
      how = "time over";
    }
  }
  return how;
}

void SayFarewell(Visit& visit) {
  Dialogue& dialogue = visit.dialogue;
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn("Thank-you for playing, " + dialogue.caller().FirstName +
                       ".  Come again soon!");
  dialogue.DoorWriteLn(
      visit.game.table.ComputerBank > 10000
          ? "I like taking pigeons like you for a ride..."
          : "You better watch it, this time you just got lucky...");
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn(kTitle);
  dialogue.DoorWriteLn();
  dialogue.DoorWriteLn();
}

// The log's line for the end of a visit that began.
void LogEnd(Visit& visit, const VisitRecord& record, const std::string& how) {
  visit.dialogue.platform().Log().VisitEnds(
      "visit ends: " + how + ", " + std::to_string(record.hands) +
      (record.hands == 1 ? " hand, " : " hands, ") +
      BanksForLog(visit, record));
}

}  // namespace

void RunVisit(Visit& visit) {
  VisitRecord record;
  StartUp(visit, record);
  try {
    visit.dialogue.FlushInput();
    Greet(visit);
    LoadAccount(visit, record);
    const std::string how = PlayHands(visit, record);
    SayFarewell(visit);
    LogEnd(visit, record, how);
  } catch (const VisitEnded& ended) {
    // The caller's time ran out while output waited for him: he is told
    // so and bidden farewell as after a hand, then on the way out.
    if (ended.how == "time over") SayFarewell(visit);
    // Told, then on its way to main: nothing here stops the unwinding.
    LogEnd(visit, record, ended.how);
    throw;
  }
}

}  // namespace zantivo
