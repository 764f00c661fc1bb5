/*
 * Prints the help text in three pages and waits for a key after each. The first page takes its
 * betting limits from the table, while the other two are fixed text about the ranking of hands and
 * the exchange of cards. Because that text is written by hand, a change to the scoring or drawing
 * rules needs a matching change here.
 */
#include "session/directions.h"

#include <string>

#include "door/dialogue.h"
#include "door/prompts.h"
#include "poker/table_state.h"

namespace zantivo {
namespace {

// Each element becomes one line on the caller's screen, and an empty string gives a blank one.
void Lines(Dialogue& dialogue, std::initializer_list<std::string> lines) {
  for (const std::string& line : lines) dialogue.DoorWriteLn(line);
}

// Which key was pressed does not matter, so the result is dropped. The final line end moves the
// output off the prompt's row.
void Pause(Dialogue& dialogue) {
  dialogue.DoorWrite("Press any key to continue...");
  GetKey(dialogue);
  dialogue.DoorWriteLn();
}

}  // namespace

void ShowDirections(Dialogue& dialogue, const TableState& table) {
  // The numbers come from the table so that the help agrees with the limits in force; the defaults
  // read as $500, 3 raises and an ante of $5.
  Lines(dialogue, {
                      "",
                      "",
                      "                    HELP",
                      "",
                      "The raise limit has been set at $" +
                          std::to_string(table.RaiseLimit) + " and only",
                      std::to_string(table.MaxRaises) +
                          " raises are allowed in each betting round.  An",
                      "ante of $" + std::to_string(table.Ante) +
                          " is deducted from each bank and added",
                      "to the pot when each new hand is dealt.",
                      "",
                      "The computer tends to play conservatively, but it has",
                      "been known to bluff, so go for it if you're brave.",
                      "",
                      "To enter a wager:",
                      "     Wager refers to the amount you are going to",
                      "     raise the pot.  Valid inputs are as follows:",
                      "                       -1  ->  Fold",
                      "                        0  ->  See the bet or check",
                      "           Any number > 0  ->  Amount of raise",
                      "",
                  });
  Pause(dialogue);
  // Neighbouring literals without a comma join into one line, so a comma added between them would
  // break the sentence on screen. With 20 lines and the prompt, this longest page still fits 24
  // rows. The order and the tie rule follow ScoreHand: two pairs of tens both score 109, while
  // tens and fives beat tens and fours by 321 to 320.
  Lines(dialogue, {
                      "",
                      "The hands are evaluated and the winner declared based "
                      "on Hoyle's rules",
                      "of 5 Card Draw Poker.",
                      "",
                      "Hands are ranked as follows:     Straight Flush",
                      "                                 Four of a Kind",
                      "                                 Full House",
                      "                                 Flush",
                      "                                 Straight",
                      "                                 Three of a Kind",
                      "                                 Two Pairs",
                      "                                 One Pair",
                      "                                 High Card",
                      "",
                      "An Ace is always high, never low.  A hand is declared a "
                      "tie and the pot is",
                      "held over if both the player and the computer have "
                      "exactly the same ranking.",
                      "For example, both have a Pair of Tens.  The high card "
                      "will not be considered",
                      "a tie breaker.  However, if both have Two Pair, the "
                      "computer has Tens and",
                      "Fours and the player has Tens and Fives, the player "
                      "will be the winner.",
                      "",
                  });
  Pause(dialogue);
  // ReadNumber gives 0 for an empty entry but reports a lone minus sign as a failed read, so the
  // code that asks for the wager must turn that failure into -1 for this text to hold.
  Lines(dialogue,
        {
            "",
            "If a player has at least one Ace in his hand four cards may be",
            "exchanged instead of three.  If four is selected the cards will",
            "be discarded and replace automatically.  If the hand contains",
            "more than one Ace the first Ace in the hand will be retained and",
            "the others will be discarded.",
            "",
            "A \"Enter\" will default to 0 and \"-\" will default to -1 when",
            "pressed at a \"Raise\" prompt.",
            "",
            "",
            "                          GOOD-LUCK!",
            "",
            "",
        });
  // Holds the last page until the caller has read it, before control returns and other output
  // follows.
  Pause(dialogue);
}

}  // namespace zantivo
