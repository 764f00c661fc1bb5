#ifndef ZANTIVO_TESTS_HANDS_H_
#define ZANTIVO_TESTS_HANDS_H_

#include <array>
#include <string_view>

#include "poker/cards.h"

namespace zantivo {

// "AS KS QS JS 10S": rank (2..10, J, Q, K, A) then suit (S, H, C, D).
Hand ParseHand(std::string_view text);
Card ParseCard(std::string_view text);

// Calls `visit` with each of the 2,598,960 five-card hands, in order.
template <typename Visit>
void ForEachHand(Visit&& visit) {
  std::array<Card, 52> pack;
  for (int i = 0; i < 52; ++i) {
    pack[i] = Card{static_cast<uint8_t>(i / 13 + 1),
                   static_cast<uint8_t>(i % 13 + 1)};
  }
  for (int a = 0; a < 52; ++a)
    for (int b = a + 1; b < 52; ++b)
      for (int c = b + 1; c < 52; ++c)
        for (int d = c + 1; d < 52; ++d)
          for (int e = d + 1; e < 52; ++e) {
            visit(Hand{{pack[a], pack[b], pack[c], pack[d], pack[e]}});
          }
}

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_HANDS_H_
