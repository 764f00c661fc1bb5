#include "door/door_config.h"

#include <charconv>
#include <limits>
#include <vector>

#include "platform/clock.h"

namespace zantivo {
namespace {

// Splits into lines ended by LF, CR LF or a lone CR; a last line without an
// end counts.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string_view FirstLine(std::string_view text) {
  size_t end = text.find_first_of("\r\n");
  return end == std::string_view::npos ? text : text.substr(0, end);
}

// The first word of a line as a signed 16-bit number. A blank line reads as
// 0; a word that is no number, or one outside the 16-bit range, is an error.
std::optional<int16_t> ReadNumberWord(std::string_view line) {
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return 0;
  size_t end = line.find_first_of(" \t", start);
  std::string_view word = line.substr(start, end - start);
  if (!word.empty() && word[0] == '+') word.remove_prefix(1);
  int value = 0;
  auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || ptr != word.data() + word.size() ||
      value < std::numeric_limits<int16_t>::min() ||
      value > std::numeric_limits<int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int16_t>(value);
}

std::string Column(std::string_view line, size_t first, size_t count) {
  if (first - 1 >= line.size()) return {};
  return std::string(line.substr(first - 1, count));
}

void TrimTrailingBlanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

char UpperCase(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

}  // namespace

DoorConfig ParseDoorConfig(std::string_view text, int start_minute) {
  DoorConfig config;
  std::vector<std::string_view> lines = SplitLines(text);
  auto line = [&](size_t n) {
    return n <= lines.size() ? lines[n - 1] : std::string_view();
  };

  config.CallerFilePath = std::string(line(1).substr(0, 128));
  // Cut at the first blank, unless that blank is the very first character.
  size_t blank = config.CallerFilePath.find(' ');
  if (blank != std::string::npos && blank > 0) {
    config.CallerFilePath.resize(blank);
  } else if (line(1).size() > 128 && line(1)[128] != ' ') {
    config.CallerFilePathCut = true;
  }

  config.IoMode = std::string(1, line(2).empty() ? '\0' : UpperCase(line(2)[0]));

  // A bad number stops the reading there: what follows stays cleared.
  int16_t port = 0;
  auto refuse = [&](int n) {
    config.NumberError = true;
    config.NumberErrorLine = n;
    config.NumberErrorText = std::string(line(n));
  };
  if (auto minutes = ReadNumberWord(line(3))) {
    config.MinutesAllowed = *minutes;
    if (auto number = ReadNumberWord(line(4))) {
      port = *number;
      config.SpareText = std::string(line(5).substr(0, 80));
    } else {
      refuse(4);
    }
  } else {
    refuse(3);
  }
  config.PortIndex = (port >= 2 && port <= 4) ? port - 1 : 0;

  config.StartMinute = static_cast<int16_t>(start_minute);
  // Summed in full width: a large allowance must not wrap to a negative end.
  config.EndMinute = static_cast<int16_t>(
      (start_minute + static_cast<int>(config.MinutesAllowed)) % 1440);
  return config;
}

CallerInfo ParseCallerInfo(std::string_view text) {
  std::string_view line = FirstLine(text).substr(0, 128);
  CallerInfo caller;
  caller.Connection = Column(line, 11, 4);
  caller.CallerName = Column(line, 15, 25);
  caller.FirstName = Column(line, 42, 15);
  TrimTrailingBlanks(caller.CallerName);
  TrimTrailingBlanks(caller.FirstName);
  return caller;
}

bool TimeRemainsAt(int now_minute, int limit) {
  int effective = limit;
  if (now_minute >= 1321 && limit <= 119) effective = limit + 1440;
  return now_minute < effective;
}

bool CallerTimeRemainsAt(const DoorConfig& config, int now_minute,
                         int margin) {
  if (config.MinutesAllowed >= 1440) return true;
  const int elapsed = MinutesOfDayBetween(config.StartMinute, now_minute);
  return elapsed < config.MinutesAllowed - margin;
}

}  // namespace zantivo
