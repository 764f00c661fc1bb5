#ifndef ZANTIVO_CONSOLE_SCREEN_DIFF_H_
#define ZANTIVO_CONSOLE_SCREEN_DIFF_H_

#include <array>
#include <string>

#include "platform/terminal/screen_model.h"

namespace zantivo {

// What the attached consoles have been sent of the local screen, so that
// each publishing sends them only the rows and the cursor that changed.
class ScreenDiff {
 public:
  // All of `screen` counts as sent: the first console attaches, and what
  // earlier consoles were sent no longer counts.
  void Reset(const ScreenModel& screen);
  // The row frames (top to bottom), then the cursor frame, for what
  // differs from what was sent; from now on it counts as sent. Empty when
  // nothing changed.
  std::string Changes(const ScreenModel& screen);

 private:
  std::array<std::array<Cell, ScreenModel::kColumns>, ScreenModel::kRows> sent_;
  int sent_column_ = 0;
  int sent_row_ = 0;
};

// What an attaching console is sent after its role: every row of
// `screen`, then the cursor.
std::string WholeScreenFrames(const ScreenModel& screen);

}  // namespace zantivo

#endif  // ZANTIVO_CONSOLE_SCREEN_DIFF_H_
