#ifndef ZANTIVO_TOOLS_BULLETIN_H_
#define ZANTIVO_TOOLS_BULLETIN_H_

#include <string>
#include <vector>

#include "session/ledger_file.h"
#include "tools/ledger_report.h"

namespace zantivo {

// The scores bulletin a board shows its callers: the accounts with the
// highest balances, best first, as a full ANSI screen or as plain text.
// Both fit a 24-row screen, so a board's pause prompt on row 25 never
// scrolls the top away.

enum class BulletinForm {
  kAnsi,  // an 80x25 CP437 screen: colours and a box-drawing frame
  kText,  // 7-bit ASCII within 79 columns
};

// Every form holds at most this many places (six rows go to the frame,
// the title and the heading).
inline constexpr int kMostPlaces = 18;
inline constexpr int kDefaultPlaces = 10;
inline constexpr char kDefaultTitle[] = "ZANTIVO  -  The Best Players";

// One account on the bulletin and its record number.
struct Standing {
  int record;
  BankRecord account;
};

// The accounts from record 1 on whose balance is above zero, best first
// (equal balances in record order), at most `most`. A damaged record (as
// CheckLedger finds them) is left out and named in `*left_out`, one entry
// per record, its findings joined by "; " (-1: a partial last record).
std::vector<Standing> Standings(const LedgerImage& image, int most,
                                std::vector<LedgerDamage>* left_out);

// The bulletin's bytes, every line ended by CR LF. The ANSI form clears
// the screen first and ends with the colours reset. A name or title is
// shown with its control bytes as blanks; bytes 160 to 255 are CP437
// characters in the ANSI form and '?' in the text form. The title is cut
// to 74 characters; no more than kMostPlaces standings are shown.
std::string Bulletin(BulletinForm form, const std::string& title,
                     const std::vector<Standing>& standings);

// The form a bulletin file's name asks for: ANSI for a name ending in
// ".ans" (any case), text for anything else.
BulletinForm FormForPath(const std::string& path);

}  // namespace zantivo

#endif  // ZANTIVO_TOOLS_BULLETIN_H_
