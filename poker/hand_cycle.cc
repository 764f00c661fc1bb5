/*
 * Runs one hand of poker from the shuffle to the payment of the pot, keeping money, scores and
 * fold flags in the game's TableState. PlayHand calls the stages in order, and a fold in either
 * betting round jumps straight to Showdown. Both sides share one HandAnalysis, so each evaluation
 * overwrites the last and its readers must run before the next.
 */
#include "poker/hand_cycle.h"

#include <string>

#include "poker/betting.h"
#include "poker/deck.h"
#include "poker/draw.h"
#include "poker/game.h"

namespace zantivo {
namespace {

// Says what the hand holds, for the showdown.
HandScore DescribeAndScore(TableTalk& talk, const Hand& hand,
                           HandAnalysis& analysis) {
  // DescribeHand must come first, since it fills the analysis that ScoreHand reads.
  talk.Say(DescribeHand(hand, analysis));
  return ScoreHand(analysis);
}

}  // namespace

void ShowHand(TableTalk& talk, const Hand& hand, std::string_view title) {
  talk.Say("");
  talk.Say(title.substr(0, 80));
  for (int position = 1; position <= 5; ++position) {
    talk.Say(HandListingLine(hand, position));
  }
  talk.Say("");
}

void PlayHand(Game& game) {
  TableState& t = game.table;
  TableTalk& talk = game.talk;

  game.deck.NextCard = 1;
  t.PlayerScore = t.ComputerScore = 0;
  ShuffleDeck(game);
  DealHands(game);
  ShowHand(talk, game.PlayerHand, "Your Hand:");
  t.ComputerScore = EvaluateAndScore(game.ComputerHand, game.analysis);

  t.BettingRoundNo = 1;
  BettingRound(game);
  if (t.PlayerFolded || t.ComputerFolded) return Showdown(game);

  ShowBanksAndPot(game);
  PlayerDraw(game);
  ComputerDraw(game, game.ComputerHand, t.ComputerScore, "I");
  ShowHand(talk, game.PlayerHand, "Your Hand:");
  // The draw may have changed the cards, so the score and the analysis that BluffScore reads are
  // both renewed.
  t.ComputerScore = EvaluateAndScore(game.ComputerHand, game.analysis);
  // A hand of nothing may play the second round as something it is not.
  if (t.ComputerScore < 100) {
    BluffScore(game.analysis, *game.random, t.ComputerScore);
  }

  t.BettingRoundNo = 2;
  BettingRound(game);
  if (t.PlayerFolded || t.ComputerFolded) return Showdown(game);

  ShowHand(talk, game.PlayerHand, "Your Hand:");
  // This overwrites the computer's analysis, which is not needed after the bluff.
  t.PlayerScore = DescribeAndScore(talk, game.PlayerHand, game.analysis);
  ShowHand(talk, game.ComputerHand, "My Hand:");
  // The true score replaces any bluff before the pot is settled.
  t.ComputerScore = DescribeAndScore(talk, game.ComputerHand, game.analysis);
  Showdown(game);
}

void Showdown(Game& game) {
  TableState& t = game.table;
  TableTalk& talk = game.talk;
  talk.Say("");
  // The text is made before the pot is cleared, or a win would announce 0.
  const std::string pot = AmountText(t.Pot);
  // A fold settles the hand before scores count, so a bluff score left by a fold in the second
  // round does no harm.
  const bool caller_wins =
      t.ComputerFolded || (!t.PlayerFolded && t.PlayerScore > t.ComputerScore);
  const bool computer_wins =
      !caller_wins && (t.PlayerFolded || t.PlayerScore < t.ComputerScore);
  if (caller_wins) {
    t.PlayerBank += t.Pot;
    talk.Say("YOU WIN!  $ " + pot);
    t.Pot = 0;
  } else if (computer_wins) {
    t.ComputerBank += t.Pot;
    talk.Say("I WIN!  $ " + pot);
    t.Pot = 0;
  } else {
    // The pot stays as it is, so after a tie at 10 two antes of 5 make it 20.
    talk.Say("WE ARE TIED.  Pot is held over.  $ " + pot);
  }
  talk.Say("");
}

void ShowBanks(Game& game) {
  game.talk.SayPart("Your bank: $ " + AmountText(game.table.PlayerBank));
  game.talk.SayPart("   My bank: $ " +
                         AmountText(game.table.ComputerBank));
}

void ShowBanksAndPot(Game& game) {
  ShowBanks(game);
  game.talk.Say("   Pot: $ " + AmountText(game.table.Pot));
}

}  // namespace zantivo
