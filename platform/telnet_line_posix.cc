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
  bool Flush() override { return inner_->Flush(); }
  bool CarrierPresent() override {
    return !broken_ && inner_->CarrierPresent();
  }

  std::optional<uint8_t> Receive() override {
    // Feed the protocol until a data byte comes out or nothing is left.
    while (data_.empty() && telnet_ && !broken_) {
      std::optional<uint8_t> byte = inner_->Receive();
      if (!byte) break;
      in_subnegotiation_ = framing_ == Framing::kSubnegotiation ||
                           framing_ == Framing::kSubnegotiationCommand;
      const char c = static_cast<char>(*byte);
      telnet_recv(telnet_, &c, 1);
      Follow(*byte);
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
  int OutputDescriptor() override { return inner_->OutputDescriptor(); }
  int64_t MillisecondsToOutputCheck() override {
    return inner_->MillisecondsToOutputCheck();
  }
  void Restore() override { inner_->Restore(); }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* event, void* self_pointer) {
    auto* self = static_cast<TelnetLine*>(self_pointer);
    switch (event->type) {
      case TELNET_EV_DATA:
        // Past its buffer (16 KiB) the library gives up on a subnegotiation
        // and hands the rest on as data; none of it is the caller's typing.
        if (self->in_subnegotiation_ || self->broken_) break;
        self->data_.insert(self->data_.end(), event->data.buffer,
                           event->data.buffer + event->data.size);
        break;
      case TELNET_EV_IAC:
        // Are You There: a visible answer, as telnet servers give.
        if (event->iac.cmd == TELNET_AYT) {
          telnet_send(self->telnet_, kAreYouThereReply,
                      sizeof kAreYouThereReply - 1);
        }
        break;
      case TELNET_EV_ERROR:
        // The library cannot go on reading this stream (a compressed one
        // that does not inflate): the line is as good as lost.
        self->broken_ = true;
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

  // Where the received bytes stand in the protocol's framing, followed here
  // as the library does it, so that the end of a subnegotiation is known
  // even once the library has given up on it.
  enum class Framing {
    kData,
    kCommand,                // after IAC
    kOption,                 // after IAC WILL, WONT, DO or DONT
    kSubnegotiation,         // after IAC SB
    kSubnegotiationCommand,  // after IAC inside a subnegotiation
  };

  void Follow(uint8_t byte) {
    switch (framing_) {
      case Framing::kData:
        if (byte == TELNET_IAC) framing_ = Framing::kCommand;
        break;
      case Framing::kOption:
        framing_ = Framing::kData;
        break;
      case Framing::kSubnegotiation:
        if (byte == TELNET_IAC) framing_ = Framing::kSubnegotiationCommand;
        break;
      case Framing::kSubnegotiationCommand:
        if (byte == TELNET_SE) {
          framing_ = Framing::kData;
        } else if (byte == TELNET_IAC) {
          framing_ = Framing::kSubnegotiation;  // a doubled 255
        } else {
          // Any other command ends the subnegotiation and counts as itself.
          FollowCommand(byte);
        }
        break;
      case Framing::kCommand:
        FollowCommand(byte);
        break;
    }
  }

  void FollowCommand(uint8_t byte) {
    if (byte == TELNET_SB) {
      framing_ = Framing::kSubnegotiation;
    } else if (byte >= TELNET_WILL && byte <= TELNET_DONT) {
      framing_ = Framing::kOption;
    } else {
      framing_ = Framing::kData;  // a command of its own, or a doubled 255
    }
  }

  static constexpr char kAreYouThereReply[] = "[Yes]\r\n";

  std::unique_ptr<CallerLine> inner_;
  telnet_t* telnet_;
  std::deque<uint8_t> data_;
  Framing framing_ = Framing::kData;
  bool in_subnegotiation_ = false;  // the byte being fed came inside one
  bool broken_ = false;             // the library met a fatal error
};

}  // namespace

std::unique_ptr<CallerLine> NewTelnetLine(std::unique_ptr<CallerLine> inner,
                                          bool negotiate) {
  return std::make_unique<TelnetLine>(std::move(inner), negotiate);
}

}  // namespace zantivo
