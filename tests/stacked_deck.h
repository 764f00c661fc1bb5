#ifndef ZANTIVO_TESTS_STACKED_DECK_H_
#define ZANTIVO_TESTS_STACKED_DECK_H_

#include <deque>
#include <string_view>

namespace zantivo {

// The 52 draws that make the shuffle lay out `cards` ("AS KD ...") at deck
// positions 1, 2, ... in order, the rest of the pack after them. Deal order
// is caller, computer, caller, ...; the draw takes positions 11 onwards.
std::deque<int> StackedDeck(std::string_view cards);

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_STACKED_DECK_H_
