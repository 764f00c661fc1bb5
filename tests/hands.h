#ifndef ZANTIVO_TESTS_HANDS_H_
#define ZANTIVO_TESTS_HANDS_H_

#include <string_view>

#include "poker/cards.h"

namespace zantivo {

// "AS KS QS JS 10S": rank (2..10, J, Q, K, A) then suit (S, H, C, D).
Hand ParseHand(std::string_view text);
Card ParseCard(std::string_view text);

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_HANDS_H_
