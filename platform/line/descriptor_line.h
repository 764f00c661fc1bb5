#ifndef ZANTIVO_PLATFORM_LINE_DESCRIPTOR_LINE_H_
#define ZANTIVO_PLATFORM_LINE_DESCRIPTOR_LINE_H_

#include <memory>

#include "platform/line/caller_line.h"

namespace zantivo {

// Bytes on descriptors as they are. With `raw_terminal`, a terminal on
// `input` is put into raw mode until Restore; with `serial`, the carrier is
// also the modem's data-carrier-detect line. `owned` descriptors are closed
// when the line is destroyed.
std::unique_ptr<CallerLine> NewDescriptorLine(int input, int output,
                                              bool raw_terminal, bool serial,
                                              bool owned);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_LINE_DESCRIPTOR_LINE_H_
