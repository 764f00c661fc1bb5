#ifndef ZANTIVO_PLATFORM_CALLER_LINE_H_
#define ZANTIVO_PLATFORM_CALLER_LINE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace zantivo {

// One kind of connection to the caller. Output is gathered until Flush;
// input is read in blocks and handed out a byte at a time.
class CallerLine {
 public:
  virtual ~CallerLine() = default;

  virtual void Send(std::string_view bytes) = 0;
  virtual void Flush() = 0;
  // False once the peer is gone: end of file, a hang-up, a reset, a lost
  // data-carrier-detect, or a failed write.
  virtual bool CarrierPresent() = 0;
  virtual std::optional<uint8_t> Receive() = 0;
  // Bytes already read and not handed out yet.
  virtual bool HasBufferedInput() = 0;
  // The descriptor to wait on for input.
  virtual int InputDescriptor() = 0;
  // Flushes and gives the line's settings back as they were found.
  virtual void Restore() = 0;
};

// Bytes on descriptors as they are. With `raw_terminal`, a terminal on
// `input` is put into raw mode until Restore; with `serial`, the carrier is
// also the modem's data-carrier-detect line. `owned` descriptors are closed
// when the line is destroyed.
std::unique_ptr<CallerLine> NewDescriptorLine(int input, int output,
                                              bool raw_terminal, bool serial,
                                              bool owned);

// The telnet protocol over another line: commands and subnegotiations are
// taken out of what is received and 0xFF is doubled in what is sent. With
// `negotiate`, the door asks for character-at-a-time mode with its own echo
// (WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD).
std::unique_ptr<CallerLine> NewTelnetLine(std::unique_ptr<CallerLine> inner,
                                          bool negotiate);

// The caller's line named by `kind` (ZANTIVO_LINE): "" or "stdio",
// "telnet", "socket:N", "connect:HOST:PORT", "unix:PATH", "serial" or
// "serial:DEVICE" (without a device, /dev/ttyS0 to /dev/ttyS3 by
// `port_index`). Null for an unknown kind or a line that cannot be opened.
std::unique_ptr<CallerLine> OpenCallerLine(std::string_view kind,
                                           int port_index);

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_CALLER_LINE_H_
