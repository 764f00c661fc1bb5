#include "launcher/drop_file.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <iterator>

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

void Fail(Status* status, Status failure) {
  if (status) *status = std::move(failure);
}

// The node a drop file's line gives; a figure that is no node from 1 to
// 9999 is node 1, and `warning` says so for the sysop: the door still
// plays, so this is no failure.
int Node(const std::string& field, const std::string& where,
         std::string* warning) {
  std::optional<long> value = Number(field);
  if (value && *value >= 1 && *value <= 9999) return static_cast<int>(*value);
  *warning = where + " gives node \"" + BlankControls(field) +
         "\", not a number from 1 to 9999, so node 1";
  return 1;
}

// What a line of a drop file must hold for the file to be used.
enum class Holds {
  kNumber,
  kNumberBeforeAPoint,  // decimals after a point are dropped ("15297.00")
  kText,                // anything but nothing
  kPort,                // begins with COM, in any case
};

bool LineHolds(Holds holds, const std::string& line) {
  switch (holds) {
    case Holds::kNumber:
      return Number(line).has_value();
    case Holds::kNumberBeforeAPoint:
      return Number(line.substr(0, line.find('.'))).has_value();
    case Holds::kText:
      return !line.empty();
    case Holds::kPort:
      return Upper(line).rfind("COM", 0) == 0;
  }
  return false;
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

// The time left: `written` as the file gives it, `left` the minutes it
// means, `how` the line it came from.
void SetMinutes(DropInfo& info, long written, long left, std::string how) {
  info.minutes_written = written;
  info.minutes = ClampMinutes(left);
  info.minutes_how = std::move(how) + Clamped(left, info.minutes);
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

// What each form's lines tell, once they hold what the form needs.
void FillDoor32(const std::vector<std::string>& lines, DropInfo& info) {
  const long type = *Number(lines[0]);
  info.comm_type = static_cast<int>(type);
  info.comm_handle = *Number(lines[1]);
  info.says_local = type == 0;
  info.full_name = BlankControls(lines[5]);
  info.board_line = lines[3];
  info.board = BoardOf(lines[3]);
  const long minutes = *Number(lines[8]);
  long left = minutes;
  std::string how = "line 9";
  if (info.board && info.board->minutes_in_seconds) {
    // Less than a minute still lets the caller in, for one hand.
    left = left > 0 ? std::max(1L, left / 60) : left;
    how += " in seconds, as " + std::string(info.board->board) + " writes it";
  }
  SetMinutes(info, minutes, left, how);
  info.node = Node(lines[10], "DOOR32.SYS line 11", &info.node_why);
}

void FillDoorSys(const std::vector<std::string>& lines, DropInfo& info) {
  info.says_local = LocalPort(lines[0]);
  info.full_name = BlankControls(lines[9]);
  // Some boards put seconds in the minutes line; the seconds line tells.
  const std::optional<long> seconds = Number(lines[17]);
  const long minutes = Number(lines[18]).value_or(0);
  if (seconds && *seconds > 0 && (minutes <= 0 || minutes == *seconds)) {
    SetMinutes(info, minutes, *seconds / 60, "line 18 in seconds");
  } else {
    SetMinutes(info, minutes, minutes, "line 19");
  }
  info.node = Node(lines[3], "DOOR.SYS line 4", &info.node_why);
}

// The node is the file name's.
void FillDorInfo(const std::vector<std::string>& lines, DropInfo& info) {
  info.says_local = LocalPort(lines[3]);
  info.full_name = BlankControls(lines[6]);
  if (!lines[7].empty()) info.full_name += " " + BlankControls(lines[7]);
  const long minutes = *Number(lines[11]);
  SetMinutes(info, minutes, minutes, "line 12");
}

void FillChainTxt(const std::vector<std::string>& lines, DropInfo& info) {
  info.says_local = lines[14] == "0";  // line 15: 1 for a remote caller
  // The real name is the one DOOR.SYS and DOOR32.SYS carry, so the caller
  // keeps one account whichever file a chain uses; the alias (upper-cased)
  // only when there is no real name.
  info.full_name = BlankControls(lines[2].empty() ? lines[1] : lines[2]);
  const long seconds = *Number(lines[15].substr(0, lines[15].find('.')));
  // Already minutes: above a day is a day, not seconds once more.
  const long left = seconds > 0 ? std::clamp(seconds / 60, 1L, 1440L) : seconds;
  SetMinutes(info, seconds, left, "line 16 in seconds");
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
}

// One line the door needs: numbered from 1, and `or_line` (0 for none)
// another that may hold it in its place.
struct NeededLine {
  int line;
  Holds holds;
  const char* what;  // what it should be, for the sysop
  int or_line = 0;
};

// A form of drop file: its name, the fewest lines it may have, the lines
// it must hold, in the order they are checked, and what it tells.
struct DropForm {
  DropInfo::Format format;
  const char* name;
  size_t fewest_lines;
  const char* lines_written;  // how many a board writes, for the sysop
  NeededLine needs[4];        // a line 0 ends them
  void (*fill)(const std::vector<std::string>& lines, DropInfo& info);
};

constexpr DropForm kDoor32Form = {
    DropInfo::Format::kDoor32, "DOOR32.SYS", 11, "11",
    {{1, Holds::kNumber, "the comm type"},
     {2, Holds::kNumber, "the comm handle"},
     {6, Holds::kText, "the caller's name"},
     {9, Holds::kNumber, "the minutes left"}},
    FillDoor32};
// Some boards write the minutes, some only the seconds.
constexpr DropForm kDoorSysForm = {
    DropInfo::Format::kDoorSys, "DOOR.SYS", 19, "31 or 52",
    {{1, Holds::kPort, "the port (COMn:)"},
     {10, Holds::kText, "the caller's name"},
     {19, Holds::kNumber, "the minutes left (or line 18 the seconds)", 18}},
    FillDoorSys};
constexpr DropForm kDorInfoForm = {
    DropInfo::Format::kDorInfo, "DORINFO", 12, "13",
    {{4, Holds::kPort, "the port (COMn)"},
     {7, Holds::kText, "the caller's first name"},
     {12, Holds::kNumber, "the minutes left"}},
    FillDorInfo};
// The real name on line 3, else the alias on line 2; the time left in
// seconds on line 16, with decimals.
constexpr DropForm kChainTxtForm = {
    DropInfo::Format::kChainTxt, "CHAIN.TXT", 19, "19 or more",
    {{3, Holds::kText, "the caller's name (or line 2 the alias)", 2},
     {16, Holds::kNumberBeforeAPoint, "the seconds left"}},
    FillChainTxt};

// The visit `text` tells, when its lines are enough for `form` and each
// holds what the form needs; else nothing, with the first fault in
// `status`.
std::optional<DropInfo> ReadForm(const DropForm& form, std::string_view text,
                                 Status* status) {
  std::vector<std::string> lines = Lines(text);
  if (lines.size() < form.fewest_lines) {
    Fail(status, Status::Invalid("", std::string(form.name) + " has " +
                                         std::to_string(lines.size()) +
                                         " lines, not " + form.lines_written));
    return std::nullopt;
  }
  for (const NeededLine& need : form.needs) {
    if (need.line == 0) break;
    const std::string& found = lines[need.line - 1];
    const bool held =
        LineHolds(need.holds, found) ||
        (need.or_line && LineHolds(need.holds, lines[need.or_line - 1]));
    if (held) continue;
    Fail(status, Status::Invalid(std::string(form.name) + " is malformed",
                                 "line " + std::to_string(need.line) +
                                     " should be " + need.what + ", not \"" +
                                     BlankControls(found) + "\""));
    return std::nullopt;
  }
  DropInfo info;
  info.format = form.format;
  form.fill(lines, info);
  return info;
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

std::optional<DropInfo> ParseDoor32(std::string_view text, Status* status) {
  return ReadForm(kDoor32Form, text, status);
}

std::optional<DropInfo> ParseDoorSys(std::string_view text, Status* status) {
  return ReadForm(kDoorSysForm, text, status);
}

std::optional<DropInfo> ParseDorInfo(std::string_view text, int node,
                                     Status* status) {
  std::optional<DropInfo> info = ReadForm(kDorInfoForm, text, status);
  if (info) info->node = node;  // from the file's name
  return info;
}

std::optional<DropInfo> ParseChainTxt(std::string_view text, Status* status) {
  return ReadForm(kChainTxtForm, text, status);
}

std::optional<DropInfo> ParseDropFile(const std::string& path,
                                      std::string_view text, Status* status) {
  const std::string name =
      Upper(std::filesystem::path(path).filename().string());
  if (name == "DOOR32.SYS") return ParseDoor32(text, status);
  if (name == "DOOR.SYS") return ParseDoorSys(text, status);
  if (name.size() == 12 && name.rfind("DORINFO", 0) == 0 &&
      name.substr(8) == ".DEF") {
    const char x = name[7];
    int node = 1;
    if (x >= '1' && x <= '9') node = x - '0';
    if (x >= 'A' && x <= 'Z') node = 10 + (x - 'A');
    return ParseDorInfo(text, node, status);
  }
  if (name == "DORINFO.DEF") return ParseDorInfo(text, 1, status);
  if (name == "CHAIN.TXT") return ParseChainTxt(text, status);
  Fail(status, Status::Invalid("", BlankControls(path) +
                                       " is not a drop file this door reads"));
  return std::nullopt;
}

Status CannotSearch(const std::string& whole_folder, const Status& listing) {
  return listing.Within("cannot look for a drop file in the folder " +
                        BlankControls(whole_folder));
}

std::optional<std::string> ChooseDropFile(const std::string& folder,
                                          std::vector<std::string> names,
                                          Status* status) {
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
  Fail(status,
       Status::Invalid("", "no drop file in " + BlankControls(folder) +
                               ": none of DOOR32.SYS, DOOR.SYS, "
                               "DORINFOx.DEF or CHAIN.TXT, in any case"));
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
