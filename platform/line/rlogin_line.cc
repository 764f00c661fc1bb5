/*
 * Wraps another line, passing output and its timing straight through, and runs each received byte
 * through a filter that takes window records out. Receive hands out what the filter has released
 * before it asks the inner line for more, and reports a new window size on the way.
 */
#include "platform/line/rlogin_line.h"

#include <string>

#include "platform/line/caller_line.h"
#include "platform/line/rlogin_protocol.h"

namespace zantivo {
namespace {

// 8-bit clean both ways: no byte is doubled or escaped, and only the
// client's window records are taken out of the input.
class RLoginLine : public CallerLine {
 public:
  explicit RLoginLine(std::unique_ptr<CallerLine> inner)
      : inner_(std::move(inner)) {}

  void Send(std::string_view bytes) override { inner_->Send(bytes); }
  void SetOutputWait(OutputWait wait) override {
    inner_->SetOutputWait(std::move(wait));
  }
  void DiscardOutput() override { inner_->DiscardOutput(); }
  bool Flush() override { return inner_->Flush(); }
  bool CarrierPresent() override { return inner_->CarrierPresent(); }
  void JudgeOutput() override { inner_->JudgeOutput(); }
  std::string LostBecause() override { return inner_->LostBecause(); }

  std::optional<uint8_t> Receive() override {
    std::string& ready = filter_.ready();
    // One byte in may release none or several. After FF FF, a 41 releases all three: this call
    // returns the first, and the next two are served without the inner line.
    while (next_ == ready.size()) {
      ready.clear();
      next_ = 0;
      const std::optional<uint8_t> byte = inner_->Receive();
      // Bytes the filter still holds stay there, so a record cut off here goes on with the next
      // call.
      if (!byte) return std::nullopt;
      filter_.Take(*byte);
      // The news is taken first, so it is cleared even with no listener; one set later does not
      // hear of that record.
      if (filter_.TakeWindowNews() && listener_) {
        listener_(filter_.window()->rows, filter_.window()->columns);
      }
    }
    return static_cast<uint8_t>(ready[next_++]);
  }

  bool HasBufferedInput() override {
    // Bytes held as a possible record start are not counted, as Receive cannot hand them out yet.
    return next_ < filter_.ready().size() || inner_->HasBufferedInput();
  }
  int InputDescriptor() override { return inner_->InputDescriptor(); }
  int OutputDescriptor() override { return inner_->OutputDescriptor(); }
  int64_t MillisecondsToOutputCheck() override {
    return inner_->MillisecondsToOutputCheck();
  }
  void Restore() override { inner_->Restore(); }
  void SetWindowListener(std::function<void(int, int)> listener) override {
    listener_ = std::move(listener);
  }

 private:
  std::unique_ptr<CallerLine> inner_;
  WindowRecordFilter filter_;
  size_t next_ = 0;  // the next of filter_.ready() to hand out
  std::function<void(int, int)> listener_;
};

}  // namespace

std::unique_ptr<CallerLine> NewRLoginLine(std::unique_ptr<CallerLine> inner) {
  return std::make_unique<RLoginLine>(std::move(inner));
}

}  // namespace zantivo
