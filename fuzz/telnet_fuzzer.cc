// What a telnet client may send: the filter hands the game data bytes only
// and never fails.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/line/telnet_line.h"
#include "tests/memory_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool negotiate : {false, true}) {
    auto line = zantivo::NewTelnetLine(std::make_unique<zantivo::MemoryLine>(
                                           std::string(data, data + size)),
                                       negotiate);
    size_t received = 0;
    while (line->Receive()) ++received;
    if (received > size) __builtin_trap();
    line->Send(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
