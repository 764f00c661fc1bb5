/*
 * Runs the exchange of cards for both sides, overwriting hand positions in place through DealCard,
 * which moves the deck's NextCard on. The caller's choices come from keys. The computer's come
 * from its score and a fresh analysis of the hand, where a flush draw or straight draw takes
 * precedence over the count the score suggests.
 */
#include "poker/draw.h"

#include <array>
#include <string>

#include "poker/deck.h"
#include "poker/game.h"

namespace zantivo {

void PlayerDraw(Game& game) {
  TableTalk& talk = game.talk;
  Hand& hand = game.PlayerHand;

  bool holds_ace = false;
  for (const Card& card : hand.cards) holds_ace |= card.Rank == kAce;
  const int limit = holds_ace ? 4 : 3;
  int count = -1;
  for (;;) {
    talk.SayPart(holds_ace ? "How many cards do you want (0-4)? "
                                : "How many cards do you want (0-3)? ");
    uint8_t key = talk.GetKey();
    count = (key >= '0' && key <= '9') ? key - '0' : -1;
    if (count >= 0 && count <= limit) break;
    talk.SayPart("Invalid Entry.  ");
  }

  if (count == 4) {
    bool kept_ace = false;
    for (int position = 1; position <= 5; ++position) {
      // Each position is tested before its own card is replaced, so an ace dealt during this loop
      // is never taken for the kept one. A second ace already in the hand is exchanged.
      if (hand[position].Rank == kAce && !kept_ace) {
        kept_ace = true;
      } else {
        DealCard(game.deck, hand[position]);
      }
    }
    return;
  }

  // Indexed by position 1 to 5; element 0 stays unused.
  std::array<bool, 6> replaced{};
  for (int choice = 0; choice < count;) {
    talk.SayPart("Replace card number (1-5)? ");
    uint8_t key = talk.GetKey();
    if (key == '0') {
      talk.Say("Replacement by-passed.");
      // A by-pass uses up one of the announced choices, whereas a repeated position or an invalid
      // key asks again without counting.
      ++choice;
    } else if (key >= '1' && key <= '5') {
      int position = key - '0';
      if (replaced[position]) {
        talk.Say(
            "That card has already been replaced, choose another.");
      } else {
        DealCard(game.deck, hand[position]);
        replaced[position] = true;
        ++choice;
      }
    } else {
      talk.SayPart("Invalid Entry.  ");
    }
  }
}

void ComputerDraw(Game& game, Hand& hand, HandScore score,
                  std::string_view name) {
  HandAnalysis& a = game.analysis;
  EvaluateHand(hand, a);

  int16_t draw_count;
  // Scores of 500 to 899 and from 1000 stand pat, 200 to 399 and 900 to 999 give one card, 400 to
  // 499 two, and the rest three.
  if ((score >= 500 && score <= 899) || score >= 1000) {
    draw_count = 0;
  } else if ((score >= 200 && score <= 399) || score >= 900) {
    draw_count = 1;
  } else if (score >= 400) {
    draw_count = 2;
  } else {
    draw_count = 3;
  }

  auto replace_where = [&](auto should_replace) {
    int replaced = 0;
    for (int position = 1; position <= 5; ++position) {
      if (should_replace(position)) {
        DealCard(game.deck, hand[position]);
        ++replaced;
      }
    }
    return replaced;
  };
  auto rank_is_not = [&](uint8_t rank) {
    return [&hand, rank](int p) { return hand[p].Rank != rank; };
  };

  if (!a.HasFlushDraw && !a.HasFlush && !a.HasStraightDraw &&
      !a.HasStraight && !a.HasPair && score <= 99 && draw_count == 3) {
    // The bluff draw: four cards exchanged, fewer announced.
    draw_count = static_cast<int16_t>(game.random->Uniform(3));
    replace_where(rank_is_not(a.KeyRank));
  } else if (a.HasFlushDraw) {
    // A draw of four suited cards exchanges one card, a draw of three exchanges two.
    draw_count = static_cast<int16_t>(5 - a.FlushDrawCount);
    const uint8_t suit = a.FlushDrawSuit;
    replace_where([&](int p) { return hand[p].Suit != suit; });
  } else if (a.HasStraightDraw) {
    // The marks are the three lower cards of the run, so the top card of
    // the run goes too: two cards, not one.
    draw_count = static_cast<int16_t>(
        replace_where([&](int p) { return !a.StraightDrawMarks[p]; }));
  } else if (draw_count == 1) {
    // For two pair this leaves just the odd card. For four of a kind SecondRank is 0, which
    // matches no card, so the fifth card goes.
    const uint8_t key = a.KeyRank, second = a.SecondRank;
    replace_where([&](int p) {
      return hand[p].Rank != key && hand[p].Rank != second;
    });
  } else if (draw_count == 2 || draw_count == 3) {
    replace_where(rank_is_not(a.KeyRank));
  }

  TableTalk& talk = game.talk;
  talk.Say("");
  // The number announced is draw_count, which in the bluff draw differs from the cards exchanged.
  talk.Say(std::string(name.substr(0, 80)) + " drew " +
                      std::to_string(draw_count) + " cards.");
  talk.Say("");
}

}  // namespace zantivo
