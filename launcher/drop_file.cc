#include "launcher/drop_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <iterator>

#include "platform/files/file_system_posix.h"
#include "text/printable.h"

namespace zantivo {
namespace {

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' ||
                             line.back() == '\t')) {
      line.pop_back();
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::optional<long> Number(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// The node a drop file's line gives; a figure that is no node from 1 to
// 9999 is node 1, and `why` says so for the sysop.
int Node(const std::string& field, const std::string& where, std::string* why) {
  std::optional<long> value = Number(field);
  if (value && *value >= 1 && *value <= 9999) return static_cast<int>(*value);
  *why = where + " gives node \"" + BlankControls(field) +
         "\", not a number from 1 to 9999, so node 1";
  return 1;
}

// Why a field of a drop file cannot be used: the file, the line and what
// it should hold.
std::string Malformed(const char* file, int line, const char* what,
                      const std::string& found) {
  return std::string(file) + " is malformed: line " + std::to_string(line) +
         " should be " + what + ", not \"" + BlankControls(found) + "\"";
}

// A port field ("COM0:", "COM0", "0") names the local console when its
// number is 0.
bool LocalPort(const std::string& field) {
  // Only the digits count, and however many there are, they must all be 0.
  bool digits = false;
  for (char c : field) {
    if (c >= '1' && c <= '9') return false;
    digits |= c == '0';
  }
  return digits;
}

const BoardQuirk* BoardOf(const std::string& line4) {
  const std::string upper = Upper(line4);
  for (size_t i = 0; i < kBoardQuirkCount; ++i) {
    if (upper.rfind(Upper(kBoardQuirks[i].line4_prefix), 0) == 0) {
      return &kBoardQuirks[i];
    }
  }
  return nullptr;
}

// What ClampMinutes did to a figure, for --check.
std::string Clamped(long left, int minutes) {
  if (left <= 0) return "; unknown, so 60";
  if (left > 1440) {
    return minutes == 1440 ? "; above a day, taken as seconds, at most a day"
                           : "; above a day, so taken as seconds";
  }
  return "";
}

}  // namespace

const BoardQuirk kBoardQuirks[] = {
    {"WWIV", "WWIV", true,
     "line 9 is the time left in seconds"},
};
const size_t kBoardQuirkCount = std::size(kBoardQuirks);

int ClampMinutes(long minutes) {
  if (minutes <= 0) return 60;
  if (minutes > 1440) minutes /= 60;
  return static_cast<int>(std::clamp(minutes, 1L, 1440L));
}

std::optional<DropInfo> ParseDoor32(std::string_view text, std::string* error) {
  std::vector<std::string> lines = Lines(text);
  if (lines.size() < 11) {
    Fail(error, "DOOR32.SYS has " + std::to_string(lines.size()) +
                    " lines, not 11");
    return std::nullopt;
  }
  DropInfo info;
  info.format = DropInfo::Format::kDoor32;
  std::optional<long> type = Number(lines[0]);
  std::optional<long> handle = Number(lines[1]);
  std::optional<long> minutes = Number(lines[8]);
  const char* what = nullptr;
  int line = 0;
  if (!type) {
    what = "the comm type", line = 1;
  } else if (!handle) {
    what = "the comm handle", line = 2;
  } else if (lines[5].empty()) {
    what = "the caller's name", line = 6;
  } else if (!minutes) {
    what = "the minutes left", line = 9;
  }
  if (what) {
    Fail(error, Malformed("DOOR32.SYS", line, what, lines[line - 1]));
    return std::nullopt;
  }
  info.comm_type = static_cast<int>(*type);
  info.comm_handle = *handle;
  info.says_local = *type == 0;
  info.full_name = BlankControls(lines[5]);
  info.board_line = lines[3];
  info.board = BoardOf(lines[3]);
  info.minutes_written = *minutes;
  long left = *minutes;
  info.minutes_how = "line 9";
  if (info.board && info.board->minutes_in_seconds) {
    // Less than a minute still lets the caller in, for one hand.
    left = left > 0 ? std::max(1L, left / 60) : left;
    info.minutes_how += " in seconds, as " + std::string(info.board->board) +
                        " writes it";
  }
  info.minutes = ClampMinutes(left);
  info.minutes_how += Clamped(left, info.minutes);
  info.node = Node(lines[10], "DOOR32.SYS line 11", &info.node_why);
  return info;
}

std::optional<DropInfo> ParseDoorSys(std::string_view text, std::string* error) {
  std::vector<std::string> lines = Lines(text);
  if (lines.size() < 19) {
    Fail(error, "DOOR.SYS has " + std::to_string(lines.size()) +
                    " lines, not 31 or 52");
    return std::nullopt;
  }
  std::optional<long> seconds = Number(lines[17]);
  std::optional<long> minutes = Number(lines[18]);
  if (Upper(lines[0]).rfind("COM", 0) != 0) {
    Fail(error, Malformed("DOOR.SYS", 1, "the port (COMn:)", lines[0]));
    return std::nullopt;
  }
  if (lines[9].empty()) {
    Fail(error, Malformed("DOOR.SYS", 10, "the caller's name", lines[9]));
    return std::nullopt;
  }
  if (!minutes && !seconds) {
    Fail(error, Malformed("DOOR.SYS", 19, "the minutes left (or line 18 the "
                          "seconds)", lines[18]));
    return std::nullopt;
  }
  DropInfo info;
  info.format = DropInfo::Format::kDoorSys;
  info.says_local = LocalPort(lines[0]);
  info.full_name = BlankControls(lines[9]);
  // Some boards put seconds in the minutes line; the seconds line tells.
  long left = minutes.value_or(0);
  info.minutes_written = left;
  info.minutes_how = "line 19";
  if (seconds && *seconds > 0 && (left <= 0 || left == *seconds)) {
    left = *seconds / 60;
    info.minutes_how = "line 18 in seconds";
  }
  info.minutes = ClampMinutes(left);
  info.minutes_how += Clamped(left, info.minutes);
  info.node = Node(lines[3], "DOOR.SYS line 4", &info.node_why);
  return info;
}

std::optional<DropInfo> ParseDorInfo(std::string_view text, int node,
                                     std::string* error) {
  std::vector<std::string> lines = Lines(text);
  if (lines.size() < 12) {
    Fail(error, "DORINFO has " + std::to_string(lines.size()) +
                    " lines, not 13");
    return std::nullopt;
  }
  std::optional<long> minutes = Number(lines[11]);
  if (Upper(lines[3]).rfind("COM", 0) != 0) {
    Fail(error, Malformed("DORINFO", 4, "the port (COMn)", lines[3]));
    return std::nullopt;
  }
  if (lines[6].empty()) {
    Fail(error, Malformed("DORINFO", 7, "the caller's first name", lines[6]));
    return std::nullopt;
  }
  if (!minutes) {
    Fail(error, Malformed("DORINFO", 12, "the minutes left", lines[11]));
    return std::nullopt;
  }
  DropInfo info;
  info.format = DropInfo::Format::kDorInfo;
  info.says_local = LocalPort(lines[3]);
  info.full_name = BlankControls(lines[6]);
  if (!lines[7].empty()) info.full_name += " " + BlankControls(lines[7]);
  info.minutes_written = *minutes;
  info.minutes_how = "line 12";
  info.minutes = ClampMinutes(*minutes);
  info.minutes_how += Clamped(*minutes, info.minutes);
  info.node = node;
  return info;
}

std::optional<DropInfo> ParseChainTxt(std::string_view text, std::string* error) {
  std::vector<std::string> lines = Lines(text);
  if (lines.size() < 19) {
    Fail(error, "CHAIN.TXT has " + std::to_string(lines.size()) +
                    " lines, not 19 or more");
    return std::nullopt;
  }
  // Line 16 is the time left in seconds, written with decimals ("15297.00").
  const std::string seconds_text = lines[15].substr(0, lines[15].find('.'));
  std::optional<long> seconds = Number(seconds_text);
  // The real name on line 3 is the one DOOR.SYS and DOOR32.SYS carry, so
  // the caller keeps one account whichever file a chain uses; the alias
  // on line 2 (upper-cased) only when there is no real name.
  const std::string& name = lines[2].empty() ? lines[1] : lines[2];
  if (name.empty()) {
    Fail(error, Malformed("CHAIN.TXT", 3, "the caller's name (or line 2 the "
                          "alias)", name));
    return std::nullopt;
  }
  if (!seconds) {
    Fail(error, Malformed("CHAIN.TXT", 16, "the seconds left", lines[15]));
    return std::nullopt;
  }
  DropInfo info;
  info.format = DropInfo::Format::kChainTxt;
  info.says_local = lines[14] == "0";  // line 15: 1 for a remote caller
  info.full_name = BlankControls(name);
  info.minutes_written = *seconds;
  // Already minutes: above a day is a day, not seconds once more.
  long left = *seconds > 0 ? std::clamp(*seconds / 60, 1L, 1440L) : *seconds;
  info.minutes_how = "line 16 in seconds";
  info.minutes = ClampMinutes(left);
  info.minutes_how += Clamped(left, info.minutes);
  // WWIV 5 names its instance's log "inst-NNN.log".
  const std::string log = Upper(lines[18]);
  info.node_known = false;
  if (log.size() > 9 && log.rfind("INST-", 0) == 0 && log.ends_with(".LOG")) {
    std::optional<long> instance = Number(log.substr(5, log.size() - 9));
    if (instance && *instance >= 1 && *instance <= 9999) {
      info.node = static_cast<int>(*instance);
      info.node_known = true;
    }
  }
  return info;
}

std::optional<DropInfo> ReadDropFile(const std::string& path,
                                     std::string* error) {
  Status status;
  std::optional<std::string> text =
      PosixFileSystem().ReadTextStart(path, kLongestDropFile, &status);
  if (!text) {
    Fail(error, status.ToString());
    return std::nullopt;
  }
  return ParseDropFile(path, *text, error);
}

std::optional<DropInfo> ParseDropFile(const std::string& path,
                                      std::string_view text,
                                      std::string* error) {
  const std::string name =
      Upper(std::filesystem::path(path).filename().string());
  if (name == "DOOR32.SYS") return ParseDoor32(text, error);
  if (name == "DOOR.SYS") return ParseDoorSys(text, error);
  if (name.size() == 12 && name.rfind("DORINFO", 0) == 0 &&
      name.substr(8) == ".DEF") {
    const char x = name[7];
    int node = 1;
    if (x >= '1' && x <= '9') node = x - '0';
    if (x >= 'A' && x <= 'Z') node = 10 + (x - 'A');
    return ParseDorInfo(text, node, error);
  }
  if (name == "DORINFO.DEF") return ParseDorInfo(text, 1, error);
  if (name == "CHAIN.TXT") return ParseChainTxt(text, error);
  Fail(error, BlankControls(path) + " is not a drop file this door reads");
  return std::nullopt;
}

std::optional<std::vector<std::string>> ListFolder(const std::string& folder,
                                                   std::string* why) {
  std::error_code failed;
  std::vector<std::string> names;
  std::filesystem::directory_iterator entries(folder, failed);
  for (; !failed && entries != std::filesystem::directory_iterator();
       entries.increment(failed)) {
    names.push_back(entries->path().filename().string());
  }
  if (failed) {
    *why = failed.message();
    return std::nullopt;
  }
  return names;
}

std::optional<std::string> FindDropFile(const std::string& folder,
                                        std::string* error) {
  std::string why;
  std::optional<std::vector<std::string>> names = ListFolder(folder, &why);
  if (!names) {
    std::error_code unknown;
    std::filesystem::path whole = std::filesystem::absolute(folder, unknown);
    Fail(error, CannotSearchWhy(unknown ? folder : whole.string(), why));
    return std::nullopt;
  }
  return ChooseDropFile(folder, std::move(*names), error);
}

std::string CannotSearchWhy(const std::string& whole_folder,
                            const std::string& reason) {
  return "cannot look for a drop file in the folder " +
         BlankControls(whole_folder) + ": " + reason;
}

std::optional<std::string> ChooseDropFile(const std::string& folder,
                                          std::vector<std::string> names,
                                          std::string* error) {
  std::sort(names.begin(), names.end());
  for (const char* wanted : {"DOOR32.SYS", "DOOR.SYS", "DORINFO", "CHAIN.TXT"}) {
    for (const std::string& name : names) {
      const std::string upper = Upper(name);
      const bool match = std::string_view(wanted) == "DORINFO"
                             ? upper.rfind("DORINFO", 0) == 0 &&
                                   upper.ends_with(".DEF")
                             : upper == wanted;
      if (match) return (std::filesystem::path(folder) / name).string();
    }
  }
  Fail(error, "no drop file in " + BlankControls(folder) +
                  ": none of DOOR32.SYS, DOOR.SYS, DORINFOx.DEF or CHAIN.TXT, "
                  "in any case");
  return std::nullopt;
}

std::string CallerFileLine(const DropInfo& info) {
  const std::string name = info.full_name.substr(0, 25);
  std::string first = name.substr(0, name.find(' '));
  if (first.empty()) {  // a name that begins with a blank
    size_t start = name.find_first_not_of(' ');
    first = start == std::string::npos
                ? ""
                : name.substr(start, name.find(' ', start) - start);
  }
  first = first.substr(0, 15);
  std::string line(56, ' ');
  line[10] = info.local ? 'L' : 'R';
  line.replace(14, name.size(), name);
  line.replace(41, first.size(), first);
  return line + "\r\n";
}

std::string NodeConfig(const DropInfo& info) {
  return std::string(kNodeCallerFile) + "\r\nI\r\n" + std::to_string(info.minutes) +
         "\r\n1\r\nwritten by zantivo-node\r\n";
}

std::string ChooseLine(const DropInfo& info,
                       const std::function<bool(long)>& is_socket,
                       bool stdio_is_terminal) {
  if (!stdio_is_terminal && info.format == DropInfo::Format::kDoor32 &&
      info.comm_handle >= 0 &&
      is_socket(info.comm_handle)) {
    return "socket:" + std::to_string(info.comm_handle);
  }
  return "stdio";
}

}  // namespace zantivo
