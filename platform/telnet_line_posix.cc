#include <stddef.h>
#include <stdarg.h>
// libtelnet.h needs size_t and va_list declared first.
#include <libtelnet.h>

#include <deque>

#include "platform/caller_line.h"

namespace zantivo {
namespace {

// What the door agrees to: it echoes, and both sides suppress go-ahead.
// Anything else a client asks for is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

class TelnetLine : public CallerLine {
 public:
  TelnetLine(std::unique_ptr<CallerLine> inner, bool negotiate)
      : inner_(std::move(inner)),
        telnet_(telnet_init(kOptions, &TelnetLine::OnEvent, 0, this)) {
    if (negotiate && telnet_) {
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
      telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
      telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
    }
  }
  ~TelnetLine() override {
    if (telnet_) telnet_free(telnet_);
  }

  void Send(std::string_view bytes) override {
    if (telnet_) telnet_send(telnet_, bytes.data(), bytes.size());
  }
  void Flush() override { inner_->Flush(); }
  bool CarrierPresent() override { return inner_->CarrierPresent(); }

  std::optional<uint8_t> Receive() override {
    // Feed the protocol until a data byte comes out or nothing is left.
    while (data_.empty() && telnet_) {
      std::optional<uint8_t> byte = inner_->Receive();
      if (!byte) break;
      const char c = static_cast<char>(*byte);
      telnet_recv(telnet_, &c, 1);
    }
    if (data_.empty()) return std::nullopt;
    uint8_t byte = data_.front();
    data_.pop_front();
    return byte;
  }

  bool HasBufferedInput() override {
    return !data_.empty() || inner_->HasBufferedInput();
  }
  int InputDescriptor() override { return inner_->InputDescriptor(); }
  void Restore() override { inner_->Restore(); }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* event, void* self_pointer) {
    auto* self = static_cast<TelnetLine*>(self_pointer);
    switch (event->type) {
      case TELNET_EV_DATA:
        self->data_.insert(self->data_.end(), event->data.buffer,
                           event->data.buffer + event->data.size);
        break;
      case TELNET_EV_SEND:
        self->inner_->Send(std::string_view(event->data.buffer,
                                            event->data.size));
        break;
      default:
        // Commands, negotiation answers and subnegotiations are the
        // protocol's own; none of them reaches the game.
        break;
    }
  }

  std::unique_ptr<CallerLine> inner_;
  telnet_t* telnet_;
  std::deque<uint8_t> data_;
};

}  // namespace

std::unique_ptr<CallerLine> NewTelnetLine(std::unique_ptr<CallerLine> inner,
                                          bool negotiate) {
  return std::make_unique<TelnetLine>(std::move(inner), negotiate);
}

}  // namespace zantivo
