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
  // False once the peer is gone: end of file, a hang-up, or a failed write.
  virtual bool CarrierPresent() = 0;
  virtual std::optional<uint8_t> Receive() = 0;
  // Bytes already read and not handed out yet.
  virtual bool HasBufferedInput() = 0;
  // The descriptor to wait on for input.
  virtual int InputDescriptor() = 0;
  // Flushes and gives the line's settings back as they were found.
  virtual void Restore() = 0;
};

// The caller on standard input and output; a terminal there is put into
// raw mode until Restore.
std::unique_ptr<CallerLine> OpenStdioLine();

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_CALLER_LINE_H_
