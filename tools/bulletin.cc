/*
 * Ranks the ledger's accounts and draws them as a bulletin, in plain text or in CP437 with ANSI
 * colours. Standings drops damaged records, decodes the rest and sorts them by balance; Bulletin
 * then cleans the title, limits the places and passes both to one of two renderers. The renderers
 * share the row builders, whose cells are padded to fixed widths before any colour goes in,
 * because escape sequences would upset the counting. FormForPath chooses the form from a file
 * name.
 */
#include "tools/bulletin.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>

#include "platform/terminal/printable.h"

namespace zantivo {
namespace {

// The frame's inside is 76 columns, drawn in columns 3 to 78 of the
// screen; a line never reaches column 80, where terminals differ on when
// they wrap. One place is 50 columns, centred in the 76.
constexpr int kInside = 76;
constexpr int kIndent = 13;
constexpr int kPlaceWidth = 5;
constexpr int kBalanceWidth = 14;
// Two less than kInside, so the longest title still has a blank on each side.
constexpr int kTitleWidth = 74;
constexpr char kGap[] = "   ";
constexpr char kLineEnd[] = "\r\n";
constexpr char kNobody[] = "No player has money in the bank yet.";

// CP437's box-drawing characters, as boards send them.
constexpr char kTopLeft = '\xC9', kTopRight = '\xBB', kBottomLeft = '\xC8',
               kBottomRight = '\xBC', kDouble = '\xCD', kSide = '\xBA',
               kTeeLeft = '\xC7', kTeeRight = '\xB6', kSingle = '\xC4';

// Colours as SGR sequences, each starting from the reset so no attribute
// leaks from one field into the next; bold is the bright half of the
// PC's sixteen colours.
constexpr char kFrameColour[] = "\x1b[0;1;34m";
constexpr char kTitleColour[] = "\x1b[0;1;33m";
constexpr char kHeadingColour[] = "\x1b[0;36m";
constexpr char kMedalColour[] = "\x1b[0;1;33m";
constexpr char kPlaceColour[] = "\x1b[0;37m";
constexpr char kNameColour[] = "\x1b[0;1;37m";
constexpr char kBalanceColour[] = "\x1b[0;1;32m";
constexpr char kReset[] = "\x1b[0m";
// Erasing does not itself move the cursor, so the second sequence sends it to the top left.
constexpr char kClearScreen[] = "\x1b[2J\x1b[H";

// Outside text as the form can show it: control bytes as blanks, and in
// 7-bit text the bytes a CP437 screen draws as letters or lines as '?'.
std::string Shown(const std::string& text, BulletinForm form) {
  // Replacements here are byte for byte, so widths counted afterwards still hold.
  std::string shown = BlankControls(text);
  if (form == BulletinForm::kText) {
    for (char& c : shown) {
      if (static_cast<uint8_t>(c) >= 160) c = '?';
    }
  }
  return shown;
}

std::string Padded(std::string text, size_t width) {
  // The max keeps resize from cutting: text wider than its column stays whole and pushes the row
  // out.
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  // The test comes before the subtraction because an unsigned difference below zero would wrap to
  // a huge count.
  return std::string(width > text.size() ? width - text.size() : 0, ' ') +
         text;
}

std::string Centred(const std::string& text, size_t width) {
  // An odd blank goes to the right: 5 characters in 76 get 35 before and 36 after.
  const size_t left = width > text.size() ? (width - text.size()) / 2 : 0;
  return Padded(std::string(left, ' ') + text, width);
}

// The game's own amount form: whole dollars, no leading blanks.
std::string AmountShown(double amount) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", amount);
  return text;
}

// The pieces of one row of the table, each already its width.
struct Row {
  std::string place, name, balance;
};

Row HeadingRow() {
  return {"Place", Padded("Name", kNameSize),
          RightAligned("Balance", kBalanceWidth)};
}

Row StandingRow(int place, const Standing& standing, BulletinForm form) {
  // Place 1 becomes "  1. " and place 10 " 10. ", both five columns, so the full stops line up.
  return {RightAligned(std::to_string(place) + ".", kPlaceWidth - 1) + " ",
          Padded(Shown(standing.account.Name, form), kNameSize),
          RightAligned(AmountShown(standing.account.Balance), kBalanceWidth)};
}

std::string Trimmed(std::string line) {
  // For a line of blanks the search gives npos, and npos + 1 is 0, so the whole line goes.
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string TextBulletin(const std::string& title,
                         const std::vector<Standing>& standings) {
  auto line = [](const std::string& inside) {
    return Trimmed(" " + inside) + kLineEnd;
  };
  auto table_line = [&](const Row& row) {
    return line(std::string(kIndent, ' ') + row.place + kGap + row.name +
                kGap + row.balance);
  };
  std::string out = line(Centred(title, kInside));
  // The rule is as long as the title and centred the same way, so it falls exactly beneath it.
  out += line(Centred(std::string(title.size(), '='), kInside));
  out += kLineEnd;
  out += table_line(HeadingRow());
  out += table_line({std::string(kPlaceWidth, '-'), std::string(kNameSize, '-'),
                     std::string(kBalanceWidth, '-')});
  if (standings.empty()) out += line(Centred(kNobody, kInside));
  for (size_t n = 0; n < standings.size(); ++n) {
    out += table_line(
        StandingRow(static_cast<int>(n) + 1, standings[n], BulletinForm::kText));
  }
  return out;
}

std::string AnsiBulletin(const std::string& title,
                         const std::vector<Standing>& standings) {
  const std::string indent(kIndent, ' ');
  // Fills the row out to kInside so the right side lines up: 76 - 13 - 5 - 6 - 14 leaves 38, less
  // kNameSize. Widening a column must keep this from going negative, as it would become an
  // enormous string length.
  const std::string trailer(kInside - kIndent - kPlaceWidth - 2 * 3 -
                                kNameSize - kBalanceWidth,
                            ' ');
  auto border = [](char left, char fill, char right) {
    return std::string(kFrameColour) + " " + left + std::string(kInside, fill) +
           right + kLineEnd;
  };
  // `inside` is exactly kInside columns of text with its colours.
  auto framed = [](const std::string& inside) {
    // The frame colour is set again after `inside`, which ends in a colour of its own.
    return std::string(kFrameColour) + " " + kSide + inside + kFrameColour +
           kSide + kLineEnd;
  };
  auto table_line = [&](const char* place_colour, const char* name_colour,
                        const char* balance_colour, const Row& row) {
    return framed(std::string(place_colour) + indent + row.place + kGap +
                  name_colour + row.name + kGap + balance_colour + row.balance +
                  trailer);
  };

  // The reset precedes the clear because some terminals erase with the current background colour.
  std::string out = std::string(kReset) + kClearScreen;
  out += border(kTopLeft, kDouble, kTopRight);
  out += framed(kTitleColour + Centred(title, kInside));
  out += border(kTeeLeft, kSingle, kTeeRight);
  out += table_line(kHeadingColour, kHeadingColour, kHeadingColour,
                    HeadingRow());
  out += border(kTeeLeft, kSingle, kTeeRight);
  if (standings.empty()) out += framed(kPlaceColour + Centred(kNobody, kInside));
  for (size_t n = 0; n < standings.size(); ++n) {
    // Medal colour goes by row, not by balance: with four equal balances the fourth still gets the
    // plain colour.
    out += table_line(n < 3 ? kMedalColour : kPlaceColour, kNameColour,
                      kBalanceColour,
                      StandingRow(static_cast<int>(n) + 1, standings[n],
                                  BulletinForm::kAnsi));
  }
  out += border(kBottomLeft, kDouble, kBottomRight);
  return out + kReset;
}

}  // namespace

std::vector<Standing> Standings(const LedgerImage& image, int most,
                                std::vector<LedgerDamage>* left_out) {
  // One entry for each damaged record, in record order, the partial tail
  // last.
  std::map<int, std::string> damaged;
  // A record may be reported more than once; its descriptions are joined with "; " into one entry.
  for (const LedgerDamage& damage : CheckLedger(image)) {
    if (damage.record == 0) continue;  // record 0 is nobody's account
    std::string& what = damaged[damage.record];
    what += (what.empty() ? "" : "; ") + damage.what;
  }
  // Whatever the list held before is dropped; `left_out` must not be null.
  left_out->clear();
  for (const auto& [record, what] : damaged) {
    if (record > 0) left_out->push_back({record, what});
  }
  // The map sorts -1 ahead of the real records, so the tail is skipped in the loop and added here.
  if (damaged.count(-1) > 0) left_out->push_back({-1, damaged[-1]});

  std::vector<Standing> standings;
  for (size_t n = 1; n < image.records.size(); ++n) {
    const int record = static_cast<int>(n);
    if (damaged.count(record) > 0) continue;
    BankRecord account = DecodeRecord(image.records[n]);
    // Zero and negative balances get no place. A NaN fails this test too, which keeps the sort's
    // comparison consistent.
    if (account.Balance > 0) standings.push_back({record, std::move(account)});
  }
  // Being stable, the sort leaves equal balances in record order.
  std::stable_sort(standings.begin(), standings.end(),
                   [](const Standing& a, const Standing& b) {
                     return a.account.Balance > b.account.Balance;
                   });
  // A negative `most` gives no places, and the min stops resize from adding empty ones when there
  // are fewer accounts than asked for.
  standings.resize(std::min<size_t>(
      standings.size(), static_cast<size_t>(std::clamp(most, 0, kMostPlaces))));
  return standings;
}

std::string Bulletin(BulletinForm form, const std::string& title,
                     const std::vector<Standing>& standings) {
  // Cutting first is enough, since Shown does not change the length.
  const std::string shown = Shown(title.substr(0, kTitleWidth), form);
  // The limit is applied again here because the list need not come from Standings.
  const std::vector<Standing> shown_standings(
      standings.begin(),
      standings.begin() +
          static_cast<std::ptrdiff_t>(std::min<size_t>(standings.size(), kMostPlaces)));
  return form == BulletinForm::kAnsi ? AnsiBulletin(shown, shown_standings)
                                     : TextBulletin(shown, shown_standings);
}

BulletinForm FormForPath(const std::string& path) {
  // A path under four characters has no suffix to compare and falls to text.
  std::string suffix = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  // Case is ignored, so "TOP.ANS" is ANSI. The lambda takes unsigned char because tolower is
  // undefined for negative values other than EOF.
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return suffix == ".ans" ? BulletinForm::kAnsi : BulletinForm::kText;
}

}  // namespace zantivo
