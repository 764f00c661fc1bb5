// Drop files as boards write them, right or wrong: the launcher refuses or
// writes a caller file the door reads back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/door_config.h"
#include "launcher/drop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zantivo::Status status;
  // The list is built before the first pass, so all four parsers have run on the same bytes and
  // shared one status by then. Refusals are told from the empty results, not from status.
  for (auto info : {zantivo::ParseDoor32(text, &status),
                    zantivo::ParseDoorSys(text, &status),
                    zantivo::ParseDorInfo(text, 1, &status),
                    zantivo::ParseChainTxt(text, &status)}) {
    if (!info) continue;
    if (info->minutes < 1 || info->minutes > 1440 || info->node < 1) std::abort();
    const std::string line = zantivo::CallerFileLine(*info);
    // The first line-end character sits at index 56 of 58, so no name can smuggle in an earlier
    // line break.
    if (line.size() != 58 || line.find_first_of("\r\n") != 56) std::abort();
    zantivo::CallerInfo caller = zantivo::ParseCallerInfo(line);
    // A name with 25 or more leading blanks may read back empty; one with a visible character
    // sooner may not.
    if (caller.CallerName.empty() && !info->full_name.empty() &&
        info->full_name.find_first_not_of(' ') < 25) {
      std::abort();
    }
    zantivo::DoorConfig config =
        zantivo::ParseDoorConfig(zantivo::NodeConfig(*info), 0);
    if (config.NumberError || config.MinutesAllowed != info->minutes) std::abort();
  }
  return 0;
}
