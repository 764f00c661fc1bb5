// pkr.cfg and the caller file as a board or a sysop might leave them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/door_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zantivo::DoorConfig config = zantivo::ParseDoorConfig(text, 1439);
  // These bounds must hold for empty input too, so IoMode needs a one-character default. EndMinute
  // may be negative but stays less than a day, 1440 minutes, from zero.
  if (config.CallerFilePath.size() > 128 || config.SpareText.size() > 80 ||
      config.IoMode.size() != 1 || config.PortIndex < 0 || config.PortIndex > 3 ||
      config.EndMinute <= -1440 || config.EndMinute >= 1440) {
    std::abort();
  }
  zantivo::CallerInfo caller = zantivo::ParseCallerInfo(text);
  // The name must come back without trailing blanks; the empty test goes first because back()
  // needs at least one character.
  if (caller.CallerName.size() > 25 || caller.FirstName.size() > 15 ||
      caller.Connection.size() > 4 ||
      (!caller.CallerName.empty() && caller.CallerName.back() == ' ')) {
    std::abort();
  }
  return 0;
}
