/*
 * Turns a ledger already in memory into findings, repairs and exports; it opens no file itself.
 * CheckLedger and Repairs apply the same length test and both judge balances through
 * BalanceProblem, so a record is repaired exactly when it is reported. A partial tail has no entry
 * among the repairs; cutting it is up to LedgerEdits::cut_tail. The exports take decoded records,
 * where the position in the vector is the record number.
 */
#include "ledger/ledger_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ledger/cp437.h"
#include "ledger/real6.h"
#include "text/money_text.h"

namespace zantivo {
namespace {

Real6 BalanceBytes(const RecordBytes& bytes) {
  Real6 balance;
  // The balance follows the length byte and the 25 name bytes, so it fills bytes 26 to 31.
  std::copy_n(bytes.begin() + 1 + kNameSize, 6, balance.begin());
  return balance;
}

// Why a balance is not one the door writes, or empty.
std::string BalanceProblem(const RecordBytes& bytes) {
  const Real6 raw = BalanceBytes(bytes);
  // Checked on the raw bytes, since decoding gives 0 for a zero exponent whatever the other five
  // hold and would hide them.
  if (raw[0] == 0) {
    for (int i = 1; i < 6; ++i) {
      if (raw[i] != 0) return "balance bytes with a zero exponent";
    }
    return "";
  }
  const double value = DecodeReal6(raw);
  // Size comes before the fraction test: 1e15 is a whole number and would otherwise pass. 2^40
  // itself is refused too, as kLargestBalance is one less.
  if (std::fabs(value) >= std::ldexp(1.0, 40)) return "balance beyond 2^40";
  if (value != std::floor(value)) return "balance not a whole number of dollars";
  return "";
}

}  // namespace

std::vector<LedgerDamage> CheckLedger(const LedgerImage& image) {
  std::vector<LedgerDamage> damage;
  for (size_t n = 0; n < image.records.size(); ++n) {
    const RecordBytes& bytes = image.records[n];
    const int number = static_cast<int>(n);
    // The length and the balance are judged apart, so one record can give two findings.
    if (bytes[0] > kNameSize) {
      damage.push_back({number, "name length byte " + std::to_string(bytes[0]) +
                                    " (read as 25)"});
    }
    std::string balance = BalanceProblem(bytes);
    if (!balance.empty()) damage.push_back({number, balance});
  }
  if (image.tail_bytes > 0) {
    damage.push_back({-1, "partial last record of " +
                              std::to_string(image.tail_bytes) + " bytes"});
  }
  if (image.beyond_bytes > 0) {
    // Bytes lie beyond only when the full reach was read, so the two add up to the file's size.
    const int64_t size = kLedgerBytes + image.beyond_bytes;
    damage.push_back(
        {-1,
         std::to_string(size) + " bytes, more than the " +
             std::to_string(kLastRecordNumber + 1) + " records (" +
             std::to_string(kLedgerBytes) + " bytes) a ledger holds: the " +
             std::to_string(image.beyond_bytes) + " bytes after record " +
             std::to_string(kLastRecordNumber) + " are never read",
         false});
  }
  return damage;
}

std::vector<std::pair<int, BankRecord>> Repairs(const LedgerImage& image) {
  std::vector<std::pair<int, BankRecord>> repairs;
  for (size_t n = 0; n < image.records.size(); ++n) {
    const RecordBytes& bytes = image.records[n];
    const std::string balance = BalanceProblem(bytes);
    if (bytes[0] <= kNameSize && balance.empty()) continue;
    // Decoding takes a length byte above 25 as 25, so encoding this record again writes a valid
    // length.
    BankRecord record = DecodeRecord(bytes);
    // Compares with BalanceProblem's exact wording, so the two texts must change together;
    // otherwise 10.25 would become 0 instead of 10. A sound balance, here because of its length
    // byte, passes through round unchanged.
    record.Balance = balance.empty() || balance == "balance not a whole number of dollars"
                         ? std::round(record.Balance)
                         : 0;
    repairs.push_back({static_cast<int>(n), record});
  }
  return repairs;
}

std::string ExportCsv(const std::vector<BankRecord>& records) {
  std::string out = "record,name,balance\n";
  for (size_t n = 1; n < records.size(); ++n) {
    std::string name = "\"";
    // A quote inside the quoted field is doubled, as CSV expects; commas need nothing more than
    // the quotes around the name.
    for (char c : Cp437ToUtf8(records[n].Name)) {
      name += c;
      if (c == '"') name += '"';
    }
    out += std::to_string(n) + "," + name + "\"," + AmountText(records[n].Balance) + "\n";
  }
  return out;
}

std::string ExportJson(const std::vector<BankRecord>& records) {
  std::string out = "[";
  for (size_t n = 1; n < records.size(); ++n) {
    std::string name;
    for (char c : Cp437ToUtf8(records[n].Name)) {
      // Where char is signed, UTF-8 bytes from 0x80 up are negative and would count as control
      // characters below.
      const unsigned char u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        name += '\\';
        name += c;
      } else if (u < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
        name += escaped;
      } else {
        name += c;
      }
    }
    out += std::string(n > 1 ? ",\n " : "\n ") + "{\"record\": " +
           std::to_string(n) + ", \"name\": \"" + name + "\", \"balance\": " +
           AmountText(records[n].Balance) + "}";
  }
  // With no accounts the opening bracket is closed on the same line.
  return out + (records.size() > 1 ? "\n]\n" : "]\n");
}

}  // namespace zantivo
