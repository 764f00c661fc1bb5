/*
 * Two readers fed a byte at a time, and two helpers that take the terminal field apart. The
 * opening reader fills three fields and then stays done or bad; the filter works on the stream
 * after it, moving bytes from held to ready or turning a whole record into a window size.
 */
#include "platform/line/rlogin_protocol.h"

namespace zantivo {
namespace {

constexpr char kRecordStart[] = "\xff\xff\x73\x73";
constexpr size_t kRecordStartSize = 4;
constexpr size_t kRecordSize = kRecordStartSize + 8;

int Number16(const std::string& bytes, size_t at) {
  // Without the casts a signed char of 80 or above would spread its sign over the high bits. 00 50
  // gives 80.
  return (static_cast<uint8_t>(bytes[at]) << 8) | static_cast<uint8_t>(bytes[at + 1]);
}

}  // namespace

RLoginOpeningReader::State RLoginOpeningReader::Take(uint8_t byte) {
  if (state_ != State::kMore) return state_;
  if (field_ < 0) {
    if (byte != 0) {
      why_ = "the opening does not begin with a NUL";
      return state_ = State::kBad;
    }
    field_ = 0;
    return state_;
  }
  std::string* fields[] = {&opening_.client_user, &opening_.server_user,
                           &opening_.terminal};
  if (byte == 0) {
    // An empty field is accepted. At 3 the state is done, so the check at the top keeps field_
    // from indexing past the array.
    if (++field_ == 3) state_ = State::kDone;
    return state_;
  }
  std::string& field = *fields[field_];
  // Tested before the byte is added: 256 bytes and their NUL pass, a 257th byte is refused.
  if (field.size() == kMaxRLoginField) {
    why_ = "an opening field is over " + std::to_string(kMaxRLoginField) +
           " bytes";
    return state_ = State::kBad;
  }
  field.push_back(static_cast<char>(byte));
  return state_;
}

RLoginTerminal SplitTerminal(std::string_view terminal) {
  // The last slash splits, so "a/b/9600" gives "a/b" and "9600".
  const size_t slash = terminal.rfind('/');
  if (slash == std::string_view::npos) return {std::string(terminal), ""};
  return {std::string(terminal.substr(0, slash)),
          std::string(terminal.substr(slash + 1))};
}

std::optional<std::string> DoorCodeOf(std::string_view terminal_type) {
  constexpr std::string_view kPrefix = "xtrn=";
  if (terminal_type.size() < kPrefix.size()) return std::nullopt;
  for (size_t i = 0; i < kPrefix.size(); ++i) {
    const char c = terminal_type[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kPrefix[i]) {
      return std::nullopt;
    }
  }
  // Only the prefix ignores case; the code keeps its own. A bare "xtrn=" gives an empty code, not
  // nothing.
  return std::string(terminal_type.substr(kPrefix.size()));
}

void WindowRecordFilter::Take(uint8_t byte) {
  held_.push_back(static_cast<char>(byte));
  // Is what is held still the start of a record? If not, its first byte
  // is the caller's, and the rest is looked at again (FF FF FF 73 73 ...
  // holds a record one byte on).
  for (;;) {
    const size_t start = held_.size() < kRecordStartSize ? held_.size()
                                                         : kRecordStartSize;
    if (held_.compare(0, start, kRecordStart, start) == 0) break;
    ready_.push_back(held_.front());
    held_.erase(0, 1);
    if (held_.empty()) return;
  }
  // Past the four start bytes nothing is compared, so the numbers may hold any value, FF included.
  if (held_.size() < kRecordSize) return;
  // FF FF 73 73 00 18 00 50 begins a record of 24 rows and 80 columns.
  window_ = WindowSize{Number16(held_, 4), Number16(held_, 6),
                       Number16(held_, 8), Number16(held_, 10)};
  news_ = true;
  held_.clear();
}

}  // namespace zantivo
