// zantivo-ledger: the sysop's look at and hand on pkr.dat. It takes the
// same locks as the door, and a door's save books only its hand's change
// against what the record holds, so edits are safe while nodes play.
//
//   zantivo-ledger list [FILE]               the accounts as the door lists them
//   zantivo-ledger export csv|json [FILE]    the accounts for other programs
//   zantivo-ledger set NAME AMOUNT [FILE]    give an account a new balance
//   zantivo-ledger rename OLD NEW [FILE]     give an account a new name
//   zantivo-ledger check [--repair] [FILE]   report (and mend) damaged records
//   zantivo-ledger bulletin [--ansi|--ansi-ascii|--text] [--top N]
//                  [--title TEXT] [--output PATH] [--league BOARDS|FILE]
//                                            the standings of a board or
//                                            of every board of a league
//
// FILE defaults to ./pkr.dat. Exit code 0 on success, 1 when the file
// cannot be read or written, an account is not found or damage is
// reported, 2 for a usage error or an amount the ledger cannot hold.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bulletin/bulletin.h"
#include "bulletin/league.h"
#include "ledger/cp437.h"
#include "ledger/ledger_file.h"
#include "ledger/ledger_listing.h"
#include "ledger/ledger_report.h"
#include "platform/files/file_system_posix.h"
#include "text/help_and_version.h"
#include "text/money_text.h"
#include "text/printable.h"

namespace {

using zantivo::BankRecord;
using zantivo::LedgerEdits;
using zantivo::LedgerFile;
using zantivo::LedgerImage;
using zantivo::Status;

constexpr char kHelp[] =
    "usage: zantivo-ledger list [FILE]\n"
    "       zantivo-ledger export csv|json [FILE]\n"
    "       zantivo-ledger set NAME AMOUNT [FILE]\n"
    "       zantivo-ledger rename OLD NEW [FILE]\n"
    "       zantivo-ledger check [--repair] [FILE]\n"
    "       zantivo-ledger bulletin [--ansi|--ansi-ascii|--text] [--top N]\n"
    "                      [--title TEXT] [--output PATH] [--league BOARDS] [FILE]\n"
    "       zantivo-ledger --help | --version\n"
    "The sysop's look at and hand on the ledger FILE (default ./pkr.dat), safe\n"
    "while doors play. Names are read and shown in UTF-8, and kept in the\n"
    "ledger as the CP437 bytes callers see. See zantivo-ledger(1).\n";

int Usage() {
  std::fputs(
      "usage: zantivo-ledger list|export csv|export json|set NAME AMOUNT|"
      "rename OLD NEW|check [--repair]|bulletin [--ansi|--ansi-ascii|--text] "
      "[--top N] [--title TEXT] [--output PATH] [--league BOARDS] [FILE]\n",
      stderr);
  return 2;
}

// One line naming the file and what went wrong.
int Failed(const LedgerFile& ledger, const Status& status) {
  std::fprintf(stderr, "zantivo-ledger: %s: %s\n", ledger.path().c_str(),
               status.ToString().c_str());
  return 1;
}

// A name as the ledger keeps it (CP437), for the sysop's UTF-8 terminal:
// control bytes as blanks, the rest as the characters callers see. Bytes
// from 128 are CP437 letters here, not controls: they leave as UTF-8
// characters, which no terminal acts on.
std::string Shown(const std::string& name) {
  std::string blanked = name;
  for (char& c : blanked) {
    if (zantivo::IsAsciiControl(static_cast<uint8_t>(c))) c = ' ';
  }
  return zantivo::Cp437ToUtf8(blanked);
}

// A name given on the command line, in UTF-8, as the ledger keeps it;
// nothing, with the reason told, when CP437 cannot hold it.
std::optional<std::string> LedgerName(const std::string& given) {
  Status why;
  std::optional<std::string> name = zantivo::Utf8ToCp437(given, &why);
  if (!name) {
    std::fprintf(stderr, "zantivo-ledger: a name: %s\n",
                 why.ToString().c_str());
  }
  return name;
}

std::vector<BankRecord> Decoded(const LedgerImage& image) {
  std::vector<BankRecord> records;
  for (const zantivo::RecordBytes& bytes : image.records) {
    records.push_back(zantivo::DecodeRecord(bytes));
  }
  return records;
}

// Finds the first account named `name` from record 1 on and changes it,
// reading and writing under one lock.
int Edit(LedgerFile ledger, const std::string& given,
         const std::function<void(BankRecord&)>& change) {
  const std::optional<std::string> wanted = LedgerName(given);
  if (!wanted) return 2;
  const std::string& name = *wanted;
  bool found = false;
  Status status = ledger.Edit([&](const LedgerImage& image) {
    LedgerEdits edits;
    for (size_t n = 1; n < image.records.size(); ++n) {
      BankRecord record = zantivo::DecodeRecord(image.records[n]);
      if (record.Name != name) continue;
      change(record);
      edits.records.push_back({static_cast<int>(n), record});
      found = true;
      break;
    }
    return edits;
  });
  if (!status.ok()) return Failed(ledger, status);
  if (!found) {
    std::fprintf(stderr, "zantivo-ledger: no account named \"%s\" in %s\n",
                 Shown(name).c_str(), ledger.path().c_str());
    return 1;
  }
  return 0;
}

void PrintDamage(const std::string& path,
                 const std::vector<zantivo::LedgerDamage>& damage) {
  for (const zantivo::LedgerDamage& d : damage) {
    if (d.record < 0) {
      std::printf("%s: %s\n", path.c_str(), d.what.c_str());
    } else {
      std::printf("%s: record %d: %s\n", path.c_str(), d.record,
                  d.what.c_str());
    }
  }
}

void PrintLeftOut(const std::string& path,
                  const std::vector<zantivo::LedgerDamage>& left_out) {
  for (const zantivo::LedgerDamage& d : left_out) {
    if (d.record < 0) {
      std::fprintf(stderr, "zantivo-ledger: %s: %s (left out)\n",
                   path.c_str(), d.what.c_str());
    } else {
      std::fprintf(stderr, "zantivo-ledger: %s: record %d: %s (left out)\n",
                   path.c_str(), d.record, d.what.c_str());
    }
  }
}

// The players of the ledger at `path`, or of every board of the boards
// file `league`, with a line on standard error for each thing left out.
// False when the ledger or the boards file cannot be read; `*exit_code` 1
// also when a league's board's ledger cannot be read (the others' players
// are there).
bool ReadPlayers(const std::string& path, const std::string& league,
                 std::vector<zantivo::Standing>* players, int* exit_code) {
  *exit_code = 1;
  if (league.empty()) {
    LedgerFile ledger(zantivo::PosixFileSystem(), path);
    LedgerImage image;
    Status status = ledger.Read(&image);
    if (!status.ok()) {
      Failed(ledger, status);
      return false;
    }
    std::vector<zantivo::LedgerDamage> left_out;
    *players = zantivo::Players(image, "", &left_out);
    PrintLeftOut(path, left_out);
    *exit_code = 0;
    return true;
  }
  zantivo::League read;
  const Status status =
      zantivo::ReadLeague(zantivo::PosixFileSystem(), league, &read);
  if (!status.ok()) {
    std::fprintf(stderr, "zantivo-ledger: %s\n", status.ToString().c_str());
    return false;
  }
  for (const std::string& line : read.damaged) {
    std::fprintf(stderr, "zantivo-ledger: %s (left out)\n", line.c_str());
  }
  for (const std::string& line : read.unread) {
    std::fprintf(stderr, "zantivo-ledger: %s (left out)\n", line.c_str());
  }
  *players = std::move(read.players);
  *exit_code = read.unread.empty() ? 0 : 1;
  return true;
}

// What `bulletin` was asked for on the command line.
struct BulletinRequest {
  std::string form, title, output, league, path = "pkr.dat";
  int places = zantivo::kDefaultPlaces;
};

// The arguments of `bulletin`; nothing when they are not its usage.
std::optional<BulletinRequest> ParseBulletinArguments(
    const std::vector<std::string>& args) {
  BulletinRequest request;
  bool have_path = false, have_title = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool has_value = i + 1 < args.size();
    if (arg == "--ansi" || arg == "--ansi-ascii" || arg == "--text") {
      if (!request.form.empty()) return std::nullopt;
      request.form = arg;
    } else if (arg == "--top" && has_value) {
      const std::string& text = args[++i];
      auto [end, error] = std::from_chars(text.data(), text.data() + text.size(),
                                          request.places);
      if (error != std::errc() || end != text.data() + text.size() ||
          request.places < 1) {
        return std::nullopt;
      }
    } else if (arg == "--title" && has_value) {
      request.title = args[++i];
      have_title = true;
    } else if (arg == "--league" && has_value && request.league.empty() &&
               !args[i + 1].empty()) {
      request.league = args[++i];
    } else if (arg == "--output" && has_value && !args[i + 1].empty()) {
      request.output = args[++i];
    } else if (!have_path && !arg.starts_with("--")) {
      request.path = arg;
      have_path = true;
    } else {
      return std::nullopt;
    }
  }
  if (have_path && !request.league.empty()) return std::nullopt;
  if (!have_title) {
    request.title = request.league.empty() ? zantivo::kDefaultTitle
                                           : zantivo::kDefaultLeagueTitle;
  }
  return request;
}

// The bulletin: the standings, to standard output or replacing PATH
// whole. Without a form, PATH's name chooses (FormForPath) and standard
// output gets text. A league's board whose ledger cannot be read is left
// out of a bulletin that is written all the same, with exit code 1.
int WriteBulletin(const std::vector<std::string>& args) {
  const std::optional<BulletinRequest> request = ParseBulletinArguments(args);
  if (!request) return Usage();
  const std::string& form = request->form;
  const std::string& output = request->output;
  const zantivo::BulletinForm shape =
      form == "--ansi"         ? zantivo::BulletinForm::kAnsi
      : form == "--ansi-ascii" ? zantivo::BulletinForm::kAnsiAscii
      : form == "--text"       ? zantivo::BulletinForm::kText
      : output.empty()         ? zantivo::BulletinForm::kText
                               : zantivo::FormForPath(output);

  std::vector<zantivo::Standing> players;
  int exit_code = 0;
  if (!ReadPlayers(request->path, request->league, &players, &exit_code)) {
    return exit_code;
  }
  const std::string bulletin = zantivo::Bulletin(
      shape, request->title, zantivo::BestFirst(players, request->places),
      !request->league.empty());
  if (output.empty()) {
    std::fwrite(bulletin.data(), 1, bulletin.size(), stdout);
    return std::fflush(stdout) == 0 ? exit_code : 1;
  }
  const Status status = zantivo::PosixFileSystem().Replace(output, bulletin);
  if (!status.ok()) {
    std::fprintf(stderr, "zantivo-ledger: %s: %s\n", output.c_str(),
                 status.ToString().c_str());
    return 1;
  }
  return exit_code;
}

// The ledger named at `args[index]`, else ./pkr.dat.
LedgerFile LedgerAt(const std::vector<std::string>& args, size_t index) {
  return LedgerFile(zantivo::PosixFileSystem(),
                    args.size() > index ? args[index] : std::string("pkr.dat"));
}

// Every account, as the door lists them or for other programs.
int List(const std::vector<std::string>& args) {
  const bool list = args[0] == "list";
  if (list ? args.size() > 2
           : (args.size() != 2 && args.size() != 3) ||
                 (args[1] != "csv" && args[1] != "json")) {
    return Usage();
  }
  LedgerFile ledger = LedgerAt(args, list ? 1 : 2);
  LedgerImage image;
  Status status = ledger.Read(&image);
  if (!status.ok()) return Failed(ledger, status);
  const std::vector<BankRecord> records = Decoded(image);
  std::string out;
  if (list) {
    for (size_t n = 1; n < records.size(); ++n) {
      // The door's listing, with the name's characters as callers see them.
      const std::string& name = records[n].Name;
      BankRecord placeholder = records[n];
      placeholder.Name.assign(name.size(), ' ');
      out += Shown(name) + zantivo::ListingLine(placeholder).substr(name.size()) +
             "\n";
    }
  } else {
    out = args[1] == "csv" ? zantivo::ExportCsv(records)
                           : zantivo::ExportJson(records);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int SetBalance(const std::vector<std::string>& args) {
  if (args.size() != 3 && args.size() != 4) return Usage();
  const std::string& text = args[2];
  double amount = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(),
                                      amount, std::chars_format::fixed);
  if (end != text.data() + text.size() ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    return Usage();
  }
  if (error != std::errc() || !zantivo::IsLedgerAmount(amount)) {
    const std::string largest = zantivo::AmountText(zantivo::kLargestBalance);
    std::fprintf(stderr,
                 "zantivo-ledger: %s: the ledger holds whole dollars from "
                 "-%s to %s\n",
                 text.c_str(), largest.c_str(), largest.c_str());
    return 2;
  }
  return Edit(LedgerAt(args, 3), args[1],
              [amount](BankRecord& r) { r.Balance = amount; });
}

int Rename(const std::vector<std::string>& args) {
  if (args.size() != 3 && args.size() != 4) return Usage();
  const std::optional<std::string> given = LedgerName(args[2]);
  if (!given) return 2;
  if (given->size() > zantivo::kNameSize) {
    std::fprintf(stderr, "zantivo-ledger: a name has at most 25 characters\n");
    return 2;
  }
  const std::string new_name = *given;
  return Edit(LedgerAt(args, 3), args[1],
              [&](BankRecord& r) { r.Name = new_name; });
}

// Reports damaged records, and with --repair mends what can be mended.
int Check(const std::vector<std::string>& args) {
  if (args.size() > 3) return Usage();
  const bool repair = args.size() >= 2 && args[1] == "--repair";
  if (args.size() == 3 && !repair) return Usage();
  LedgerFile ledger = LedgerAt(args, repair ? 2 : 1);
  std::vector<zantivo::LedgerDamage> damage;
  size_t records = 0;
  Status status;
  if (repair) {
    // Found and mended under one lock: a node's save that comes between
    // is neither lost nor mended over.
    status = ledger.Edit([&](const LedgerImage& image) {
      damage = zantivo::CheckLedger(image);
      records = image.records.size();
      return LedgerEdits{zantivo::Repairs(image), true};
    });
  } else {
    LedgerImage image;
    status = ledger.Read(&image);
    damage = zantivo::CheckLedger(image);
    records = image.records.size();
  }
  if (!status.ok()) return Failed(ledger, status);
  PrintDamage(ledger.path(), damage);
  if (damage.empty()) {
    std::printf("%s: %zu records, no damage\n", ledger.path().c_str(),
                records);
    return 0;
  }
  if (!repair) return 1;
  // What lies beyond the last record is left for the sysop to cut.
  const bool left = std::any_of(damage.begin(), damage.end(),
                                [](const auto& d) { return !d.mendable; });
  std::printf("%s: repaired%s\n", ledger.path().c_str(),
              left ? " all but the bytes after the last record" : "");
  return left ? 1 : 0;
}

// Each command with the whole command line (its name first); a command
// given the wrong words answers with the usage.
struct Command {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
};

constexpr Command kCommands[] = {
    {"list", List},        {"export", List},  {"set", SetBalance},
    {"rename", Rename},    {"check", Check},  {"bulletin", WriteBulletin},
};

}  // namespace

int main(int argc, char** argv) {
  if (const auto answer =
          zantivo::HelpOrVersion(argc, argv, "zantivo-ledger", kHelp)) {
    std::fputs(answer->c_str(), stdout);
    return 0;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  for (const Command& command : kCommands) {
    if (args[0] == command.name) return command.run(args);
  }
  return Usage();
}
