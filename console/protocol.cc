/*
 * Turns screen rows, keys, protocol versions and visit status into payloads and back, and wraps
 * payloads in frames. A sender builds a payload and passes it to EncodeFrame; a receiver appends
 * the bytes it reads to a FrameReader, calls Next until that gives nothing, and hands each payload
 * to the decoder for its type. Rows and keys are binary of a fixed size, while versions and status
 * are text. The decoders check what they are given and answer a malformed payload with nullopt,
 * false or 0.
 */
#include "console/protocol.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "text/money_text.h"

namespace zantivo {
namespace {

// The number must fill the whole text: an empty text, a leading plus or space, trailing characters
// and a value too large for long long all give nullopt.
std::optional<long long> Whole(std::string_view text) {
  long long value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string EncodeFrame(FrameType type, std::string_view payload) {
  // Cut first, so that the length written below fits its two bytes and agrees with the bytes that
  // follow.
  payload = payload.substr(0, kMaxFramePayload);
  std::string frame;
  frame.reserve(3 + payload.size());
  frame += static_cast<char>(type);
  // High byte first: a payload of 300 bytes is sent as 1, 44.
  frame += static_cast<char>(payload.size() >> 8);
  frame += static_cast<char>(payload.size() & 0xff);
  frame.append(payload);
  return frame;
}

std::optional<Frame> FrameReader::Next() {
  if (buffered() < 3) return std::nullopt;
  // Read as unsigned, since a length byte of 0x80 or more would turn negative where char is signed
  // and spoil the sum.
  const unsigned char* head =
      reinterpret_cast<const unsigned char*>(buffer_.data() + start_);
  const size_t length = (size_t{head[1]} << 8) | head[2];
  // start_ has not moved yet, so after more bytes are appended the next call reads the same header
  // again.
  if (buffered() < 3 + length) return std::nullopt;
  Frame frame{static_cast<FrameType>(head[0]),
              buffer_.substr(start_ + 3, length)};
  start_ += 3 + length;
  // Keep the buffer from growing with what has been handed out.
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}

std::string RowPayload(const ScreenModel& screen, int row) {
  // Byte 0 is the row, bytes 1 to 80 the characters and bytes 81 to 160 the attributes, so a
  // column counted from 1 is its own index.
  std::string payload(1 + 2 * ScreenModel::kColumns, '\0');
  payload[0] = static_cast<char>(row);
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    const Cell& cell = screen.at(column, row);
    payload[column] = cell.character;
    payload[ScreenModel::kColumns + column] = static_cast<char>(cell.attribute);
  }
  return payload;
}

bool ApplyRow(std::string_view payload, ScreenModel& screen) {
  // Size and row are both checked before the first cell is set, so a refused payload leaves the
  // screen untouched.
  if (payload.size() != 1 + 2 * ScreenModel::kColumns) return false;
  const int row = static_cast<unsigned char>(payload[0]);
  if (row < 1 || row > ScreenModel::kRows) return false;
  for (int column = 1; column <= ScreenModel::kColumns; ++column) {
    screen.SetCell(
        column, row,
        {payload[column],
         static_cast<uint8_t>(payload[ScreenModel::kColumns + column])});
  }
  return true;
}

std::string AttachPayload(int version) { return std::to_string(version); }

int DecodeAttachVersion(std::string_view payload) {
  // The first version sent no payload, so an empty one is an answer and not an error.
  if (payload.empty()) return 1;
  const std::optional<long long> version = Whole(payload);
  // The upper bound keeps the cast within int. "2" gives 2, while "0", "-3", "2x" and "1000000"
  // give 0, which VersionMismatch words as "not understood".
  return version && *version > 0 && *version < 1000000
             ? static_cast<int>(*version)
             : 0;
}

std::string VersionMismatch(int console_version) {
  const std::string theirs = console_version > 0
                                 ? std::to_string(console_version)
                                 : std::string("not understood");
  return "this console speaks protocol version " + theirs +
         ", the door version " + std::to_string(kConsoleProtocolVersion) +
         ": use the zantivo-console installed with the door";
}

std::string KeyPayload(const LocalKey& key) {
  return {static_cast<char>(key.character), static_cast<char>(key.scan_code)};
}

std::optional<LocalKey> DecodeKey(std::string_view payload) {
  if (payload.size() != 2) return std::nullopt;
  return LocalKey{static_cast<uint8_t>(payload[0]),
                  static_cast<uint8_t>(payload[1])};
}

// One field a line, name=value; the caller's name comes last and is the
// rest of the payload, so no character of it can break the format.
std::string EncodeStatus(const VisitStatus& status, int now_minute) {
  char numbers[160];
  // The text ends in an open "bank=" when the amount is known, and the amount is appended below;
  // otherwise the dash completes it.
  std::snprintf(numbers, sizeof numbers,
                "now=%d\ntime_on=%d\nstart=%d\nallowed=%d\nbank=%s", now_minute,
                status.time_on_minute, status.start_minute,
                status.minutes_allowed, status.bank_known ? "" : "-");
  std::string text = numbers;
  if (status.bank_known) {
    // The decoder accepts only whole numbers here, so an infinity or NaN is sent as 0 and does not
    // cost the console the entire status.
    text += AmountText(std::isfinite(status.bank) ? status.bank : 0.0);
  }
  return text + "\ncaller=" + status.caller_name;
}

std::optional<ServedStatus> DecodeStatus(std::string_view payload) {
  ServedStatus served;
  bool seen_now = false, seen_time_on = false, seen_start = false,
       seen_allowed = false, seen_bank = false, seen_caller = false;
  while (!payload.empty() && !seen_caller) {
    const size_t equals = payload.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view name = payload.substr(0, equals);
    payload.remove_prefix(equals + 1);
    // Tested before a line end is looked for, because the name may itself hold line ends and
    // equals signs.
    if (name == "caller") {
      served.status.caller_name = std::string(payload);
      seen_caller = true;
      break;
    }
    const size_t end = payload.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = payload.substr(0, end);
    payload.remove_prefix(end + 1);
    // The dash has to be caught before Whole, which would refuse it. It counts as seen but leaves
    // bank_known as it was.
    if (name == "bank" && value == "-") {
      seen_bank = true;
      continue;
    }
    // Runs before the name is looked at, so a field unknown to this console must also carry a
    // whole number to be skipped; with other text the status is refused.
    std::optional<long long> number = Whole(value);
    if (!number) return std::nullopt;
    if (name == "now") {
      served.now_minute = static_cast<int>(*number);
      seen_now = true;
    } else if (name == "time_on") {
      served.status.time_on_minute = static_cast<int>(*number);
      seen_time_on = true;
    } else if (name == "start") {
      served.status.start_minute = static_cast<int>(*number);
      seen_start = true;
    } else if (name == "allowed") {
      served.status.minutes_allowed = static_cast<int>(*number);
      seen_allowed = true;
    } else if (name == "bank") {
      served.status.bank = static_cast<double>(*number);
      served.status.bank_known = true;
      seen_bank = true;
    }
    // Other names come from a newer door: skipped.
  }
  // The numbers may come in any order, but each field must have been seen: a missing one is
  // refused rather than shown as its default.
  if (!(seen_now && seen_time_on && seen_start && seen_allowed && seen_bank &&
        seen_caller)) {
    return std::nullopt;
  }
  return served;
}

}  // namespace zantivo
