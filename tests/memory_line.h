#ifndef ZANTIVO_TESTS_MEMORY_LINE_H_
#define ZANTIVO_TESTS_MEMORY_LINE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/line/caller_line.h"

namespace zantivo {

// A caller's line in memory: Receive hands out `input` a byte at a time
// and everything sent lands in `sent`. It never waits and is never lost.
class MemoryLine : public CallerLine {
 public:
  explicit MemoryLine(std::string input) : input(std::move(input)) {}

  void Send(std::string_view bytes) override { sent.append(bytes); }
  void SetOutputWait(OutputWait) override {}
  void DiscardOutput() override {}
  bool Flush() override { return false; }
  bool CarrierPresent() override { return true; }
  std::optional<uint8_t> Receive() override {
    if (next_ == input.size()) return std::nullopt;
    return static_cast<uint8_t>(input[next_++]);
  }
  bool HasBufferedInput() override { return next_ < input.size(); }
  int InputDescriptor() override { return -1; }
  int OutputDescriptor() override { return -1; }
  int64_t MillisecondsToOutputCheck() override { return -1; }
  void Restore() override {}

  std::string input;  // may grow between receives
  std::string sent;

 private:
  size_t next_ = 0;
};

}  // namespace zantivo

#endif  // ZANTIVO_TESTS_MEMORY_LINE_H_
