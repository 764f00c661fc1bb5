/*
 * Turns card text into cards for tests. ParseHand splits its text at whitespace and hands five
 * words to ParseCard; text that gives no card, or too few words, throws std::invalid_argument.
 */
#include "tests/hands.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace zantivo {

Card ParseCard(std::string_view text) {
  const std::string_view rank = text.substr(0, text.size() - 1);
  const char suit = text.back();
  static constexpr std::string_view kRanks[] = {
      "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K", "A"};
  static constexpr std::string_view kSuits = "SHCD";
  Card card;
  for (int r = 0; r < 13; ++r) {
    // Ranks count from 1 in table order, so "10S" gives rank 9 and suit 1.
    if (kRanks[r] == rank) card.Rank = static_cast<uint8_t>(r + 1);
  }
  size_t s = kSuits.find(suit);
  if (card.Rank == 0 || s == std::string_view::npos) {
    throw std::invalid_argument("bad card " + std::string(text));
  }
  card.Suit = static_cast<uint8_t>(s + 1);
  return card;
}

Hand ParseHand(std::string_view text) {
  std::istringstream words{std::string(text)};
  Hand hand;
  std::string word;
  for (int position = 1; position <= 5; ++position) {
    // Words after the fifth are never read.
    if (!(words >> word)) throw std::invalid_argument("short hand");
    hand[position] = ParseCard(word);
  }
  return hand;
}

}  // namespace zantivo
