#ifndef ZANTIVO_BULLETIN_BULLETIN_H_
#define ZANTIVO_BULLETIN_BULLETIN_H_

#include <string>
#include <vector>

#include "ledger/ledger_file.h"
#include "ledger/ledger_report.h"

namespace zantivo {

// The standings a board shows its callers: the accounts that have played,
// by bank balance, best first, as a full ANSI screen or as plain text.
// Every form fits a 24-row screen (a terminal with a status line) with the
// row the cursor stands on after the last line, where a board writes its
// pause prompt: the top of the frame never scrolls away.

enum class BulletinForm {
  kAnsi,       // an 80x25 CP437 screen: colours and a box-drawing frame
  kAnsiAscii,  // the same screen in 7-bit ASCII, frame included: shown
               // alike by boards that convert display files' 8-bit bytes
  kText,       // 7-bit ASCII within 79 columns
};

// Every form holds at most this many places: six lines go to the frame,
// the title and the heading, and the cursor's row follows the last one.
inline constexpr int kMostPlaces = 17;
inline constexpr int kDefaultPlaces = 10;
inline constexpr char kDefaultTitle[] =
    "ZANTIVO  -  Standings by Bank Balance";
inline constexpr char kDefaultLeagueTitle[] =
    "ZANTIVO  -  League Standings by Bank Balance";

// One account on the bulletin: its board's tag (empty outside a league),
// its record number in that board's ledger, and the record.
struct Standing {
  std::string board;
  int record;
  BankRecord account;
};

// The accounts of one ledger that have played, in record order, tagged
// `board`. A caller's visit is what makes a record from 1 on, so a record
// with a name is an account that has played; its balance says nothing of
// it (a caller who came out even stands at zero like one who never played
// a hand). A record with no name is nobody's. A damaged record (as
// CheckLedger finds them) is left out and appended to `*left_out`, one
// entry per record, its findings joined by "; " (-1: a partial last
// record).
std::vector<Standing> Players(const LedgerImage& image,
                              const std::string& board,
                              std::vector<LedgerDamage>* left_out);

// `players` best first (equal balances in the order given), at most
// `most`, never more than kMostPlaces.
std::vector<Standing> BestFirst(std::vector<Standing> players, int most);

// One ledger's standings: BestFirst of its Players, `*left_out` cleared
// first.
std::vector<Standing> Standings(const LedgerImage& image, int most,
                                std::vector<LedgerDamage>* left_out);

// The bulletin's bytes, every line ended by CR LF; with `league`, each
// place shows its board's tag. The ANSI forms clear the screen first and
// end with the colours reset. A name or title is shown with its control
// bytes as blanks; bytes 160 to 255 are CP437 characters in the kAnsi form
// and '?' in the 7-bit forms. Balances below zero keep their minus sign.
// The title is cut to 74 characters; no more than kMostPlaces standings
// are shown.
std::string Bulletin(BulletinForm form, const std::string& title,
                     const std::vector<Standing>& standings,
                     bool league = false);

// The form a bulletin file's name asks for (any case): ANSI for ".ans",
// ANSI in 7-bit ASCII for ".gfx", text for anything else.
BulletinForm FormForPath(const std::string& path);

}  // namespace zantivo

#endif  // ZANTIVO_BULLETIN_BULLETIN_H_
