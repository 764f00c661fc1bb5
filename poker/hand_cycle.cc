#include "poker/hand_cycle.h"

#include <string>

#include "door/console.h"
#include "poker/betting.h"
#include "poker/deck.h"
#include "poker/draw.h"
#include "poker/game.h"

namespace zantivo {

void PlayHand(Game& game) {
  TableState& t = game.table;
  Console& console = game.console;

  game.deck.NextCard = 1;
  t.PlayerScore = t.ComputerScore = 0;
  ShuffleDeck(game);
  DealHands(game);
  ShowHand(console, game.PlayerHand, "Your Hand:");
  t.ComputerScore = EvaluateAndScore(game.ComputerHand, game.analysis);

  t.BettingRoundNo = 1;
  BettingRound(game);
  if (t.PlayerFolded || t.ComputerFolded) return Showdown(game);

  ShowBanksAndPot(game);
  PlayerDraw(game);
  ComputerDraw(game, game.ComputerHand, t.ComputerScore, "I");
  ShowHand(console, game.PlayerHand, "Your Hand:");
  t.ComputerScore = EvaluateAndScore(game.ComputerHand, game.analysis);
  // A hand of nothing may play the second round as something it is not.
  if (t.ComputerScore < 100) {
    BluffScore(game.analysis, *game.random, t.ComputerScore);
  }

  t.BettingRoundNo = 2;
  BettingRound(game);
  if (t.PlayerFolded || t.ComputerFolded) return Showdown(game);

  ShowHand(console, game.PlayerHand, "Your Hand:");
  t.PlayerScore = DescribeAndScore(console, game.PlayerHand, game.analysis);
  ShowHand(console, game.ComputerHand, "My Hand:");
  // The true score replaces any bluff before the pot is settled.
  t.ComputerScore = DescribeAndScore(console, game.ComputerHand, game.analysis);
  Showdown(game);
}

void Showdown(Game& game) {
  TableState& t = game.table;
  Console& console = game.console;
  console.DoorWriteLn();
  const std::string pot = AmountText(t.Pot);
  const bool caller_wins =
      t.ComputerFolded || (!t.PlayerFolded && t.PlayerScore > t.ComputerScore);
  const bool computer_wins =
      !caller_wins && (t.PlayerFolded || t.PlayerScore < t.ComputerScore);
  if (caller_wins) {
    t.PlayerBank += t.Pot;
    console.DoorWriteLn("YOU WIN!  $ " + pot);
    t.Pot = 0;
  } else if (computer_wins) {
    t.ComputerBank += t.Pot;
    console.DoorWriteLn("I WIN!  $ " + pot);
    t.Pot = 0;
  } else {
    console.DoorWriteLn("WE ARE TIED.  Pot is held over.  $ " + pot);
  }
  console.DoorWriteLn();
}

void ShowBanks(Game& game) {
  game.console.DoorWrite("Your bank: $ " + AmountText(game.table.PlayerBank));
  game.console.DoorWrite("   My bank: $ " +
                         AmountText(game.table.ComputerBank));
}

void ShowBanksAndPot(Game& game) {
  ShowBanks(game);
  game.console.DoorWriteLn("   Pot: $ " + AmountText(game.table.Pot));
}

}  // namespace zantivo
