#include "bulletin/bulletin.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>

#include "text/money_text.h"
#include "text/printable.h"

namespace zantivo {
namespace {

// The frame's inside is 76 columns, drawn in columns 3 to 78 of the
// screen; a line never reaches column 80, where terminals differ on when
// they wrap. The table is centred in the 76: one place is 50 columns, 61
// with its board's tag.
constexpr int kInside = 76;
constexpr int kPlaceWidth = 5;
constexpr int kBoardWidth = 8;
constexpr int kBalanceWidth = 14;
constexpr int kTitleWidth = 74;
constexpr char kGap[] = "   ";
constexpr char kLineEnd[] = "\r\n";
constexpr char kNobody[] = "Nobody has played yet.";

// The frame's characters: CP437's box drawing, as boards send them, or
// their 7-bit stand-ins.
struct Frame {
  char top_left, top_right, bottom_left, bottom_right, double_bar, side,
      tee_left, tee_right, single_bar;
};
constexpr Frame kBoxFrame = {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD',
                             '\xBA', '\xC7', '\xB6', '\xC4'};
constexpr Frame kAsciiFrame = {'+', '+', '+', '+', '=', '|', '+', '+', '-'};

// Colours as SGR sequences, each starting from the reset so no attribute
// leaks from one field into the next; bold is the bright half of the
// PC's sixteen colours.
constexpr char kFrameColour[] = "\x1b[0;1;34m";
constexpr char kTitleColour[] = "\x1b[0;1;33m";
constexpr char kHeadingColour[] = "\x1b[0;36m";
constexpr char kMedalColour[] = "\x1b[0;1;33m";
constexpr char kPlaceColour[] = "\x1b[0;37m";
constexpr char kBoardColour[] = "\x1b[0;36m";
constexpr char kNameColour[] = "\x1b[0;1;37m";
constexpr char kBalanceColour[] = "\x1b[0;1;32m";
constexpr char kReset[] = "\x1b[0m";
constexpr char kClearScreen[] = "\x1b[2J\x1b[H";

// Outside text as the form can show it: control bytes as blanks, and in
// the 7-bit forms the bytes a CP437 screen draws as letters or lines as
// '?'.
std::string Shown(const std::string& text, BulletinForm form) {
  std::string shown = BlankControls(text);
  if (form != BulletinForm::kAnsi) {
    for (char& c : shown) {
      if (static_cast<uint8_t>(c) >= 160) c = '?';
    }
  }
  return shown;
}

std::string Padded(std::string text, size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

std::string RightAligned(const std::string& text, size_t width) {
  return std::string(width > text.size() ? width - text.size() : 0, ' ') +
         text;
}

std::string Centred(const std::string& text, size_t width) {
  const size_t left = width > text.size() ? (width - text.size()) / 2 : 0;
  return Padded(std::string(left, ' ') + text, width);
}

// The pieces of one row of the table, each already its width; `board` is
// empty outside a league.
struct Row {
  std::string place, board, name, balance;
};

// Where the table's columns stand in the frame's inside.
struct Columns {
  bool league;
  int Width() const {
    return kPlaceWidth + (league ? kBoardWidth + 3 : 0) + 3 + kNameSize + 3 +
           kBalanceWidth;
  }
  int Indent() const { return (kInside - Width()) / 2; }
  int Trailer() const { return kInside - Indent() - Width(); }
};

Row HeadingRow(const Columns& columns) {
  return {"Place", columns.league ? Padded("Board", kBoardWidth) : "",
          Padded("Name", kNameSize),
          RightAligned("Bank balance", kBalanceWidth)};
}

Row RuleRow(const Columns& columns) {
  return {std::string(kPlaceWidth, '-'),
          columns.league ? std::string(kBoardWidth, '-') : "",
          std::string(kNameSize, '-'), std::string(kBalanceWidth, '-')};
}

Row StandingRow(const Columns& columns, int place, const Standing& standing,
                BulletinForm form) {
  return {RightAligned(std::to_string(place) + ".", kPlaceWidth - 1) + " ",
          columns.league
              ? Padded(Shown(standing.board.substr(0, kBoardWidth), form),
                       kBoardWidth)
              : "",
          Padded(Shown(standing.account.Name, form), kNameSize),
          RightAligned(AmountText(standing.account.Balance), kBalanceWidth)};
}

// The row's text from the indent to the balance, each piece after the
// colour given for it (empty colours in the text form).
struct RowColours {
  const char *place, *board, *name, *balance;
};

std::string RowText(const Columns& columns, const Row& row,
                    const RowColours& colours) {
  std::string text = colours.place + std::string(columns.Indent(), ' ') +
                     row.place + kGap;
  if (!row.board.empty()) text += colours.board + row.board + kGap;
  return text + colours.name + row.name + kGap + colours.balance +
         row.balance;
}

std::string Trimmed(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

std::string TextBulletin(const std::string& title, const Columns& columns,
                         const std::vector<Standing>& standings) {
  auto line = [](const std::string& inside) {
    return Trimmed(" " + inside) + kLineEnd;
  };
  const RowColours plain = {"", "", "", ""};
  auto table_line = [&](const Row& row) {
    return line(RowText(columns, row, plain));
  };
  std::string out = line(Centred(title, kInside));
  out += line(Centred(std::string(title.size(), '='), kInside));
  out += kLineEnd;
  out += table_line(HeadingRow(columns));
  out += table_line(RuleRow(columns));
  if (standings.empty()) out += line(Centred(kNobody, kInside));
  for (size_t n = 0; n < standings.size(); ++n) {
    out += table_line(StandingRow(columns, static_cast<int>(n) + 1,
                                  standings[n], BulletinForm::kText));
  }
  return out;
}

std::string AnsiBulletin(BulletinForm form, const std::string& title,
                         const Columns& columns,
                         const std::vector<Standing>& standings) {
  const Frame& frame = form == BulletinForm::kAnsi ? kBoxFrame : kAsciiFrame;
  const std::string trailer(columns.Trailer(), ' ');
  auto border = [](char left, char fill, char right) {
    return std::string(kFrameColour) + " " + left + std::string(kInside, fill) +
           right + kLineEnd;
  };
  // `inside` is exactly kInside columns of text with its colours.
  auto framed = [&](const std::string& inside) {
    return std::string(kFrameColour) + " " + frame.side + inside +
           kFrameColour + frame.side + kLineEnd;
  };
  auto table_line = [&](const RowColours& colours, const Row& row) {
    return framed(RowText(columns, row, colours) + trailer);
  };
  const Row heading = HeadingRow(columns);
  const RowColours heading_colours = {kHeadingColour, kHeadingColour,
                                      kHeadingColour, kHeadingColour};

  std::string out = std::string(kReset) + kClearScreen;
  out += border(frame.top_left, frame.double_bar, frame.top_right);
  out += framed(kTitleColour + Centred(title, kInside));
  out += border(frame.tee_left, frame.single_bar, frame.tee_right);
  out += table_line(heading_colours, heading);
  out += border(frame.tee_left, frame.single_bar, frame.tee_right);
  if (standings.empty()) out += framed(kPlaceColour + Centred(kNobody, kInside));
  for (size_t n = 0; n < standings.size(); ++n) {
    const RowColours colours = {n < 3 ? kMedalColour : kPlaceColour,
                                kBoardColour, kNameColour, kBalanceColour};
    out += table_line(colours, StandingRow(columns, static_cast<int>(n) + 1,
                                           standings[n], form));
  }
  out += border(frame.bottom_left, frame.double_bar, frame.bottom_right);
  return out + kReset;
}

}  // namespace

std::vector<Standing> Players(const LedgerImage& image,
                              const std::string& board,
                              std::vector<LedgerDamage>* left_out) {
  // One entry for each damaged record, in record order, the partial tail
  // last.
  std::map<int, std::string> damaged;
  for (const LedgerDamage& damage : CheckLedger(image)) {
    if (damage.record == 0) continue;  // record 0 is nobody's account
    std::string& what = damaged[damage.record];
    what += (what.empty() ? "" : "; ") + damage.what;
  }
  for (const auto& [record, what] : damaged) {
    if (record > 0) left_out->push_back({record, what});
  }
  if (damaged.count(-1) > 0) left_out->push_back({-1, damaged[-1]});

  std::vector<Standing> players;
  for (size_t n = 1; n < image.records.size(); ++n) {
    const int record = static_cast<int>(n);
    if (damaged.count(record) > 0) continue;
    BankRecord account = DecodeRecord(image.records[n]);
    if (!account.Name.empty()) {
      players.push_back({board, record, std::move(account)});
    }
  }
  return players;
}

std::vector<Standing> BestFirst(std::vector<Standing> players, int most) {
  std::stable_sort(players.begin(), players.end(),
                   [](const Standing& a, const Standing& b) {
                     return a.account.Balance > b.account.Balance;
                   });
  players.resize(std::min<size_t>(
      players.size(), static_cast<size_t>(std::clamp(most, 0, kMostPlaces))));
  return players;
}

std::vector<Standing> Standings(const LedgerImage& image, int most,
                                std::vector<LedgerDamage>* left_out) {
  left_out->clear();
  return BestFirst(Players(image, "", left_out), most);
}

std::string Bulletin(BulletinForm form, const std::string& title,
                     const std::vector<Standing>& standings, bool league) {
  const std::string shown = Shown(title.substr(0, kTitleWidth), form);
  const std::vector<Standing> shown_standings(
      standings.begin(),
      standings.begin() +
          static_cast<std::ptrdiff_t>(std::min<size_t>(standings.size(), kMostPlaces)));
  const Columns columns = {league};
  return form == BulletinForm::kText
             ? TextBulletin(shown, columns, shown_standings)
             : AnsiBulletin(form, shown, columns, shown_standings);
}

BulletinForm FormForPath(const std::string& path) {
  std::string suffix = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (suffix == ".ans") return BulletinForm::kAnsi;
  if (suffix == ".gfx") return BulletinForm::kAnsiAscii;
  return BulletinForm::kText;
}

}  // namespace zantivo
