#ifndef ZANTIVO_PLATFORM_TERMINAL_LOCAL_TERMINAL_H_
#define ZANTIVO_PLATFORM_TERMINAL_LOCAL_TERMINAL_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/status.h"
#include "platform/terminal/screen_model.h"

namespace zantivo {

// The sysop's terminal: draws a ScreenModel at its top left and reads keys,
// telling function keys and a lone Esc apart. A terminal smaller than 80x25
// shows what fits.
class LocalTerminal {
 public:
  virtual ~LocalTerminal() = default;

  virtual std::optional<LocalKey> ReadKey() = 0;
  // Draws the rows changed since the last call, and the cursor.
  virtual void Render(ScreenModel& screen) = 0;
  virtual void Beep() = 0;
  // The descriptor to wait on for keys, or -1 when keys cannot come.
  virtual int InputDescriptor() = 0;
  // Gives the terminal back as it was found. Safe to call more than once.
  virtual void Restore() = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_TERMINAL_LOCAL_TERMINAL_H_
