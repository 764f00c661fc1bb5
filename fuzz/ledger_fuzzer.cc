// pkr.dat as any bytes: decoding, the door's lookup and opening of an
// account, the listing, and the ledger tool's check and repair.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "door/dialogue.h"
#include "ledger/ledger_report.h"
#include "ledger/real6.h"
#include "platform/fake_platform.h"
#include "platform/files/file_system_posix.h"
#include "session/ledger.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every 6 bytes decode to a finite amount that encodes back to itself.
  for (size_t i = 0; i + 6 <= size; i += 6) {
    zantivo::Real6 bytes;
    std::copy_n(data + i, 6, bytes.begin());
    const double value = zantivo::DecodeReal6(bytes);
    if (!std::isfinite(value)) std::abort();
    if (zantivo::DecodeReal6(zantivo::EncodeReal6(value)) != value) std::abort();
  }

  // Under TMPDIR, which scripts/fuzz.sh points into the build folder.
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("zantivo-ledger-fuzz-" + std::to_string(::getpid())))
          .string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  zantivo::FakePlatform platform;
  zantivo::Dialogue dialogue(platform);
  dialogue.Configure(zantivo::DoorConfig{},
                     zantivo::CallerInfo{"Fuzz", "F", "R   "});
  platform.CallerTypes(0, "x");
  zantivo::Ledger ledger(zantivo::PosixFileSystem());
  ledger.Path = path;
  zantivo::ShowBankBalances(dialogue, ledger);
  const size_t whole = size / 32;
  zantivo::FindAccount(dialogue, ledger, size % 2 ? "" : "Fuzz Caller");
  if (ledger.AccountIndex < 0 ||
      static_cast<size_t>(ledger.AccountIndex) > std::max<size_t>(whole, 1)) {
    std::abort();
  }
  zantivo::LedgerFile file(zantivo::PosixFileSystem(), path);
  if (!file.Edit([](const zantivo::LedgerImage& image) {
             return zantivo::LedgerEdits{zantivo::Repairs(image), true};
           }).ok()) {
    std::abort();
  }
  zantivo::LedgerImage image;
  if (!file.Read(&image).ok() || !zantivo::CheckLedger(image).empty()) std::abort();
  return 0;
}
