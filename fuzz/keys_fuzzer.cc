// Key streams from both sides into the prompts and the chat on the fake
// platform. Byte 0xF5, 0xF0 and 0xE5 from the input stand for the sysop's
// F5, F10 and Esc; every other byte is the caller's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "door/dialogue.h"
#include "door/prompts.h"
#include "door/visit_end.h"
#include "platform/fake_platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zantivo::FakePlatform platform;
  zantivo::Dialogue dialogue(platform);
  zantivo::DoorConfig config;
  config.IoMode = size % 2 ? "I" : "X";
  config.PortIndex = static_cast<int16_t>(size % 4);
  dialogue.Configure(config, zantivo::CallerInfo{"Fuzz", "F", "R   "});
  int64_t at = zantivo::At(12, 0);
  for (size_t i = 0; i < size; ++i) {
    at += data[i] % 7 == 0 ? 61000 : 10;  // now and then a long pause
    switch (data[i]) {
      case 0xF5: platform.SysopPresses(at, {0, zantivo::kScanF5}); break;
      case 0xF0: platform.SysopPresses(at, {0, zantivo::kScanF10}); break;
      case 0xE5: platform.SysopPresses(at, {27, zantivo::kScanEsc}); break;
      default: platform.CallerTypes(at, std::string(1, static_cast<char>(data[i])));
    }
  }
  try {
    for (int prompt = 0; prompt < 1000; ++prompt) {
      if (prompt % 2) {
        int16_t value = 0;
        zantivo::ReadNumber(dialogue, value);
      } else {
        uint8_t key = zantivo::GetKey(dialogue);
        if (key != 13 && (key < 32 || key > 126 || (key >= 'a' && key <= 'z'))) {
          std::abort();
        }
      }
    }
  } catch (const zantivo::VisitEnded&) {
    // The keys ran out (a time-out) or the sysop pressed F5.
  }
  if (platform.screen.cursor_row() < 1 || platform.screen.cursor_row() > 25) {
    std::abort();
  }
  return 0;
}
