#include "poker/betting.h"

#include <string>

#include "poker/game.h"

namespace zantivo {

int16_t ComputerBetDecision(Game& game, double score, Amount computer_total,
                            Amount player_total) {
  const TableState& t = game.table;
  const int steps = (t.RaiseLimit - 5) / 5;
  const int r = 5 * (game.random->Uniform(steps) + 1);
  // -1 when more than `margin` behind, else `otherwise`.
  auto fold_if_behind = [&](int margin, int otherwise) -> int16_t {
    return computer_total + margin < player_total
               ? int16_t{-1}
               : static_cast<int16_t>(otherwise);
  };
  const bool first_round = t.BettingRoundNo == 1;

  if (t.RaiseCount >= t.MaxRaises + 1) {
    if (score <= 108) return fold_if_behind(50, 0);
    if (score <= 399) return fold_if_behind(200, 0);
    return 0;
  }
  int16_t decision;
  if (score <= 109) {
    decision = fold_if_behind(50, 0);
  } else if (score <= 199) {
    decision = fold_if_behind(100, r % 50);
  } else if (score <= 399) {
    decision = fold_if_behind(200, first_round ? r % 50 : r % 100);
  } else {
    decision = static_cast<int16_t>(first_round ? r % 50 : t.RaiseLimit - r);
  }
  // Holding only a draw, the computer never bets into it.
  if (game.analysis.HasFlushDraw || game.analysis.HasStraightDraw) {
    decision = fold_if_behind(50, 0);
  }
  return decision;
}

namespace {

// An opening bet is one that finds nothing but the two antes in the pot.
bool Opens(const TableState& t, int raise) { return t.Pot == 2 * t.Ante + raise; }

// One side's `payment` moves from its bank into the pot.
void Pay(TableState& t, Amount& round_bet, Amount& bank, Amount payment) {
  round_bet += payment;
  t.Pot += payment;
  bank -= payment;
}

// The computer's turn, answering the caller's `player_raise` with
// `computer_raise`; false once the round is over (it folded or called).
bool ComputerTurn(Game& game, int16_t player_raise, int16_t& computer_raise) {
  TableState& t = game.table;
  TableTalk& talk = game.talk;
  computer_raise = ComputerBetDecision(game, t.ComputerScore,
                                       t.ComputerRoundBet, t.PlayerRoundBet);
  if (computer_raise == 0 && t.RaiseCount == 0) {
    ++t.RaiseCount;
    talk.Say("I will check.");
    return true;
  }
  if (computer_raise == -1) {
    t.ComputerFolded = true;
    talk.Say("I fold.");
    return false;
  }
  Pay(t, t.ComputerRoundBet, t.ComputerBank, player_raise + computer_raise);
  if (computer_raise == 0) {
    talk.Say("I call your bet.");
    return false;
  }
  const std::string amount = std::to_string(computer_raise);
  if (Opens(t, computer_raise)) {
    talk.Say("I will open with a bet of $ " + amount);
  } else if (player_raise == 0) {
    talk.Say("I will raise the pot $ " + amount);
  } else {
    talk.Say("I will see your bet and raise $ " + amount);
  }
  ++t.RaiseCount;
  return true;
}

// The caller's wager, asked again until it is within the raise limit;
// false for a lone minus sign.
bool ReadWager(TableTalk& talk, const TableState& t, int16_t& player_raise) {
  for (;;) {
    talk.SayPart("Enter your wager $ ");
    if (!talk.ReadNumber(player_raise)) return false;
    if (player_raise > t.RaiseLimit) {
      talk.SayPart("Entry exceeds raise limit.  ");
    } else if (player_raise < -1) {
      talk.SayPart("Invalid entry.  ");
    } else {
      return true;
    }
  }
}

// The caller's turn, answering the computer's `computer_raise` with
// `player_raise`; false once the round is over (a fold, a call or a check).
bool PlayerTurn(Game& game, int16_t computer_raise, int16_t& player_raise) {
  TableState& t = game.table;
  TableTalk& talk = game.talk;
  if (!ReadWager(talk, t, player_raise)) {
    // A lone minus sign: a fold without a word.
    t.PlayerFolded = true;
    return false;
  }
  if (player_raise == -1) {
    t.PlayerFolded = true;
    talk.Say("You folded.");
    return false;
  }
  Pay(t, t.PlayerRoundBet, t.PlayerBank, computer_raise + player_raise);
  if (player_raise == 0) {
    talk.Say(computer_raise != 0 ? "You called my bet." : "You checked too.");
    return false;
  }
  const std::string amount = std::to_string(player_raise);
  talk.Say(Opens(t, player_raise) ? "You openned with a bet of $ " + amount
                                  : "You saw my bet and raised $ " + amount);
  ++t.RaiseCount;
  return true;
}

}  // namespace

void BettingRound(Game& game) {
  TableState& t = game.table;
  t.ComputerRoundBet = t.PlayerRoundBet = 0;
  t.RaiseCount = 0;
  t.PlayerFolded = t.ComputerFolded = false;
  int16_t computer_raise = 0;
  int16_t player_raise = 0;
  // The computer speaks first, then each answers the other until one
  // folds, calls or checks.
  while (ComputerTurn(game, player_raise, computer_raise) &&
         PlayerTurn(game, computer_raise, player_raise)) {
  }
}

}  // namespace zantivo
