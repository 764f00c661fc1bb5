// What a telnet client may send: the filter hands the game data bytes only
// and never fails.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/caller_line.h"

namespace {

class MemoryLine : public zantivo::CallerLine {
 public:
  MemoryLine(const uint8_t* data, size_t size) : in_(data, data + size) {}
  void Send(std::string_view bytes) override { sent.append(bytes); }
  bool Flush() override { return false; }
  bool CarrierPresent() override { return true; }
  std::optional<uint8_t> Receive() override {
    if (next_ == in_.size()) return std::nullopt;
    return static_cast<uint8_t>(in_[next_++]);
  }
  bool HasBufferedInput() override { return next_ < in_.size(); }
  int InputDescriptor() override { return -1; }
  int OutputDescriptor() override { return -1; }
  int64_t MillisecondsToOutputCheck() override { return -1; }
  void Restore() override {}
  std::string sent;

 private:
  std::string in_;
  size_t next_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (bool negotiate : {false, true}) {
    auto line = zantivo::NewTelnetLine(std::make_unique<MemoryLine>(data, size),
                                       negotiate);
    size_t received = 0;
    while (line->Receive()) ++received;
    if (received > size) __builtin_trap();
    line->Send(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
