#ifndef ZANTIVO_LEDGER_CP437_H_
#define ZANTIVO_LEDGER_CP437_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace zantivo {

// Names are kept in the ledger as the bytes a caller's CP437 screen draws;
// the sysop's tools read and write them as UTF-8, the characters callers
// see. Bytes below 128 are ASCII both ways.
std::string Cp437ToUtf8(std::string_view bytes);

// The CP437 bytes of UTF-8 `text`; nothing, with the reason in `status`,
// when it is not UTF-8 or holds a character CP437 has no byte for.
std::optional<std::string> Utf8ToCp437(std::string_view text, Status* status);

}  // namespace zantivo

#endif  // ZANTIVO_LEDGER_CP437_H_
