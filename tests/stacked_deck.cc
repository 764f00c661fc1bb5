/*
 * Works out a stacked shuffle by inverting the wanted deck: each pack index gets the zero-based
 * position where its card must land.
 */
#include "tests/stacked_deck.h"

#include <array>
#include <sstream>
#include <string>

#include "tests/hands.h"

namespace zantivo {

std::deque<int> StackedDeck(std::string_view cards) {
  std::array<int, 52> position_of;  // pack index -> deck position - 1
  position_of.fill(-1);
  std::array<bool, 52> taken{};
  std::istringstream words{std::string(cards)};
  std::string word;
  int next = 0;
  while (words >> word) {
    Card card = ParseCard(word);
    // With "AS KD", index 12 gets 0 and index 50 gets 1.
    position_of[(card.Suit - 1) * 13 + card.Rank - 1] = next;
    taken[next++] = true;
  }
  int free = 0;
  // Unlisted cards fill the free positions in pack order.
  for (int& position : position_of) {
    if (position >= 0) continue;
    while (taken[free]) ++free;
    position = free;
    taken[free] = true;
  }
  return std::deque<int>(position_of.begin(), position_of.end());
}

}  // namespace zantivo
