// zantivo-ledger: the sysop's look at and hand on pkr.dat. It takes the
// same locks as the door, so it is safe while nodes play.
//
//   zantivo-ledger list [FILE]               the accounts as the door lists them
//   zantivo-ledger export csv|json [FILE]    the accounts for other programs
//   zantivo-ledger set NAME AMOUNT [FILE]    give an account a new balance
//   zantivo-ledger rename OLD NEW [FILE]     give an account a new name
//   zantivo-ledger check [--repair] [FILE]   report (and mend) damaged records
//
// FILE defaults to ./pkr.dat. Exit code 0 on success, 1 when an account is
// not found or damage is reported, 2 for a usage error.
#include <charconv>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "session/ledger.h"
#include "tools/ledger_report.h"

namespace {

using zantivo::BankRecord;

int Usage() {
  std::fputs(
      "usage: zantivo-ledger list|export csv|export json|set NAME AMOUNT|"
      "rename OLD NEW|check [--repair] [FILE]\n",
      stderr);
  return 2;
}

int Edit(const std::string& path, const std::string& name,
         const std::function<void(BankRecord&)>& change) {
  const int number = zantivo::UpdateAccount(path, name, change);
  if (number == 0) {
    std::fprintf(stderr, "zantivo-ledger: no account named \"%s\" in %s\n",
                 name.c_str(), path.c_str());
  } else if (number < 0) {
    std::fprintf(stderr, "zantivo-ledger: cannot write %s\n", path.c_str());
  }
  return number > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string command = args[0];
  auto path_at = [&](size_t index) {
    return args.size() > index ? args[index] : std::string("pkr.dat");
  };

  if (command == "list" && args.size() <= 2) {
    std::vector<BankRecord> records = zantivo::ReadAllRecords(path_at(1));
    for (size_t n = 1; n < records.size(); ++n) {
      // Byte for byte as the caller sees it, NULs of a damaged name too.
      const std::string line = zantivo::ListingLine(records[n]) + "\n";
      std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return 0;
  }
  if (command == "export" && (args.size() == 2 || args.size() == 3) &&
      (args[1] == "csv" || args[1] == "json")) {
    std::vector<BankRecord> records = zantivo::ReadAllRecords(path_at(2));
    std::fputs((args[1] == "csv" ? zantivo::ExportCsv(records)
                                 : zantivo::ExportJson(records)).c_str(),
               stdout);
    return 0;
  }
  if (command == "set" && (args.size() == 3 || args.size() == 4)) {
    long amount = 0;
    const std::string& text = args[2];
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), amount);
    if (error != std::errc() || end != text.data() + text.size()) return Usage();
    return Edit(path_at(3), args[1],
                [amount](BankRecord& r) { r.Balance = static_cast<double>(amount); });
  }
  if (command == "rename" && (args.size() == 3 || args.size() == 4)) {
    if (args[2].size() > zantivo::kNameSize) {
      std::fprintf(stderr, "zantivo-ledger: a name has at most 25 characters\n");
      return 2;
    }
    const std::string new_name = args[2];
    return Edit(path_at(3), args[1], [&](BankRecord& r) { r.Name = new_name; });
  }
  if (command == "check" && args.size() <= 3) {
    const bool repair = args.size() >= 2 && args[1] == "--repair";
    const std::string path = path_at(repair ? 2 : 1);
    std::optional<zantivo::LedgerImage> image = zantivo::ReadLedgerImage(path);
    if (!image) {
      std::fprintf(stderr, "zantivo-ledger: cannot read %s\n", path.c_str());
      return 1;
    }
    std::vector<zantivo::LedgerDamage> damage = zantivo::CheckLedger(*image);
    for (const zantivo::LedgerDamage& d : damage) {
      if (d.record < 0) {
        std::printf("%s: %s\n", path.c_str(), d.what.c_str());
      } else {
        std::printf("%s: record %d: %s\n", path.c_str(), d.record, d.what.c_str());
      }
    }
    if (damage.empty()) {
      std::printf("%s: %zu records, no damage\n", path.c_str(), image->records.size());
      return 0;
    }
    if (!repair) return 1;
    if (!zantivo::RewriteLedger(path, zantivo::Repairs(*image), image->tail_bytes > 0)) {
      std::fprintf(stderr, "zantivo-ledger: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: repaired\n", path.c_str());
    return 0;
  }
  return Usage();
}
