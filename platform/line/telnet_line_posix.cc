#include "platform/line/telnet_line.h"

#include <stddef.h>
#include <stdarg.h>
// libtelnet.h needs size_t and va_list declared first.
#include <libtelnet.h>

#include <deque>
#include <initializer_list>
#include <string>

#include "platform/line/caller_line.h"

namespace zantivo {
namespace {

// What the door agrees to: it echoes, and both sides suppress go-ahead.
// Anything else a client asks for is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The longest line kept for showing again after an Are-You-There answer.
// The door's lines are at most 80 characters and what the caller typed
// after a prompt; a longer one is not shown again.
constexpr size_t kLongestShownLine = 512;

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
    NoteSent(bytes);
    if (telnet_) telnet_send(telnet_, bytes.data(), bytes.size());
  }
  void SetOutputWait(OutputWait wait) override {
    inner_->SetOutputWait(std::move(wait));
  }
  void DiscardOutput() override { inner_->DiscardOutput(); }
  bool Flush() override { return inner_->Flush(); }
  bool CarrierPresent() override {
    return !broken_ && inner_->CarrierPresent();
  }
  void JudgeOutput() override {
    if (!broken_) inner_->JudgeOutput();
  }

  std::string LostBecause() override {
    return broken_ ? "telnet stream broken" : inner_->LostBecause();
  }

  std::optional<uint8_t> Receive() override {
    // Feed the protocol until a data byte comes out or nothing is left.
    while (data_.empty() && telnet_ && !broken_) {
      std::optional<uint8_t> byte = inner_->Receive();
      if (!byte) break;
      Take(*byte);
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
        if (self->broken_) break;
        self->data_.insert(self->data_.end(), event->data.buffer,
                           event->data.buffer + event->data.size);
        break;
      case TELNET_EV_IAC:
        if (event->iac.cmd == TELNET_AYT) self->AnswerAreYouThere();
        break;
      case TELNET_EV_ERROR:
        // The library cannot go on reading this stream: the line is as
        // good as lost.
        self->broken_ = true;
        break;
      case TELNET_EV_SEND:
        self->inner_->Send(std::string_view(event->data.buffer,
                                            event->data.size));
        break;
      default:
        // Commands and negotiation answers are the protocol's own; none of
        // them reaches the game.
        break;
    }
  }

  // A visible answer, as telnet servers give, on a line of its own; then
  // the line the caller was looking at (a prompt and what they typed after
  // it) again, so they can go on where they were.
  void AnswerAreYouThere() {
    std::string answer;
    if (!line_.empty()) answer = "\r\n";
    answer += kAreYouThereReply;
    answer += line_;
    telnet_send(telnet_, answer.data(), answer.size());
  }

  // Keeps the text sent since the last line end, as sent: backspaces and
  // all, so that sending it again shows the same. Bells are not kept, so
  // they do not ring twice.
  void NoteSent(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\r' || c == '\n') {
        line_.clear();
        line_too_long_ = false;
      } else if (c != '\a' && !line_too_long_) {
        line_.push_back(c);
        if (line_.size() > kLongestShownLine) {
          line_.clear();
          line_too_long_ = true;
        }
      }
    }
  }

  // Where the received bytes stand in the protocol's framing, followed here
  // ahead of the library so that no subnegotiation ever reaches it. The
  // door agrees to no option that has one, so none means anything to it;
  // and the library would act on some by itself, whether agreed or not
  // (COMPRESS2 starts inflating what follows), or give up on a long one and
  // hand the rest on as data.
  enum class Framing {
    kData,
    kCommand,                // after IAC, which is held until its command
    kOption,                 // after IAC WILL, WONT, DO or DONT
    kSubnegotiation,         // after IAC SB: dropped
    kSubnegotiationCommand,  // after IAC inside a subnegotiation
  };

  void Take(uint8_t byte) {
    switch (framing_) {
      case Framing::kData:
        if (byte == TELNET_IAC) {
          framing_ = Framing::kCommand;
        } else {
          Feed({byte});
        }
        break;
      case Framing::kCommand:
        Command(byte);
        break;
      case Framing::kOption:
        Feed({byte});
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
          Command(byte);
        }
        break;
    }
  }

  // The byte after an IAC.
  void Command(uint8_t byte) {
    if (byte == TELNET_SB) {
      framing_ = Framing::kSubnegotiation;
      return;
    }
    Feed({TELNET_IAC, byte});
    framing_ = byte >= TELNET_WILL && byte <= TELNET_DONT ? Framing::kOption
                                                          : Framing::kData;
  }

  void Feed(std::initializer_list<uint8_t> bytes) {
    char buffer[2];
    size_t n = 0;
    for (uint8_t b : bytes) buffer[n++] = static_cast<char>(b);
    telnet_recv(telnet_, buffer, n);
  }

  static constexpr char kAreYouThereReply[] = "[Yes]\r\n";

  std::unique_ptr<CallerLine> inner_;
  telnet_t* telnet_;
  std::deque<uint8_t> data_;
  Framing framing_ = Framing::kData;
  bool broken_ = false;  // the library met a fatal error
  std::string line_;     // sent since the last line end
  bool line_too_long_ = false;
};

}  // namespace

std::unique_ptr<CallerLine> NewTelnetLine(std::unique_ptr<CallerLine> inner,
                                          bool negotiate) {
  return std::make_unique<TelnetLine>(std::move(inner), negotiate);
}

}  // namespace zantivo
