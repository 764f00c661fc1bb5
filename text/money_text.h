#ifndef ZANTIVO_TEXT_MONEY_TEXT_H_
#define ZANTIVO_TEXT_MONEY_TEXT_H_

#include <cstdio>
#include <string>

namespace zantivo {

// An amount of money as the game writes it everywhere (screen, ledger
// tool, bulletin, console): whole dollars, no leading blanks, a minus sign
// when negative. Inline so that the poker engine, which links nothing,
// writes money the same way as every other layer.
inline std::string AmountText(double amount) {
  // The widest double written whole is 309 digits and a sign.
  char text[400];
  std::snprintf(text, sizeof text, "%.0f", amount);
  return text;
}

}  // namespace zantivo

#endif  // ZANTIVO_TEXT_MONEY_TEXT_H_
