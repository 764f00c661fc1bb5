/*
 * Turns each key into its echo and moves a column count that persists between calls.
 */
#include "door/chat.h"

namespace zantivo {
namespace {

constexpr uint8_t kEnter = 13;
constexpr uint8_t kBackspace = 8;
constexpr int kLineWidth = 78;

}  // namespace

ChatEcho ChatLine::Key(uint8_t key) {
  ChatEcho echo;
  if (key == kEnter) {
    column_ = 0;
    echo.new_line = true;
    return echo;
  }
  if ((key >= 32 && key <= 126) || key == kBackspace) {
    echo.text.push_back(static_cast<char>(key));
    column_ += key == kBackspace ? -1 : 1;
  } else {
    echo.text.push_back('\a');
    --column_;
  }
  // The key that fills the line is echoed first, then the break resets the count.
  if (column_ == kLineWidth) {
    column_ = 0;
    echo.new_line = true;
  }
  return echo;
}

}  // namespace zantivo
