#ifndef ZANTIVO_SESSION_CHECKS_H_
#define ZANTIVO_SESSION_CHECKS_H_

namespace zantivo {

class Dialogue;
struct Game;

// Before every hand: warns in the last five minutes, then takes the ante
// from both banks into the pot and shows banks and pot. Returns false,
// with both banks as they were, when a bank cannot pay the ante (the
// computer's is tested first).
bool CheckTimeAndBust(Dialogue& dialogue, Game& game);

}  // namespace zantivo

#endif  // ZANTIVO_SESSION_CHECKS_H_
