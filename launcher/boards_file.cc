/*
 * Reads the boards file line by line into a BoardsFile, stopping at the first error. Fields splits
 * a line, the keyword picks a branch, and ReadBoard checks a board line piece by piece before the
 * entry is added. Helpers report errors without a position, and ParseBoardsFile adds the line
 * number. JudgeBoardsFileMode stands apart from the parsing and judges permission bits alone.
 */
#include "launcher/boards_file.h"

#include <charconv>

#include "launcher/address_range.h"

namespace zantivo {
namespace {

// Counting the carriage return as a blank lets files with CRLF line ends parse like those with LF.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The fields of one line, up to a field that starts with #.
std::vector<std::string_view> Fields(std::string_view line) {
  // The views point into the caller's text, so they last no longer than it does.
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    // Tested where a field begins, so a # inside a field, as in "ab#c", stays part of it.
    if (i == line.size() || line[i] == '#') break;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// Accepts a whole positive int and nothing else: "0", "-3", "5x" and a number too large for int
// all give nothing.
std::optional<int> Count(std::string_view text) {
  int n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      n < 1) {
    return std::nullopt;
  }
  return n;
}

bool IsTag(std::string_view tag) {
  if (tag.empty() || tag.size() > 8) return false;
  for (char c : tag) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Fills `board` from the fields after "board"; says what is wrong without
// repeating the secret.
Status ReadBoard(const std::vector<std::string_view>& fields,
                 BoardEntry* board) {
  // The count includes the keyword itself: 5 without callers=N, 6 with it. The message subtracts
  // it again.
  if (fields.size() < 5 || fields.size() > 6) {
    return Status::Invalid(
        "",
        "a board line is \"board TAG SECRET FOLDER ADDRESS[,ADDRESS...] "
        "[callers=N]\" (" +
            std::to_string(fields.size() - 1) + " fields after \"board\")");
  }
  board->tag = fields[1];
  if (!IsTag(board->tag)) {
    return Status::Invalid(
        "", "the tag \"" + board->tag + "\" is not 1-8 letters or digits");
  }
  board->secret = fields[2];
  board->folder = fields[3];
  // Fields yields no empty field, so front() has a character to read.
  if (board->folder.front() != '/') {
    return Status::Invalid("", "board " + board->tag + ": the folder " +
                                   board->folder + " is not an absolute path");
  }
  // "/bbs/door//" becomes "/bbs/door", while "/" alone keeps its one slash.
  while (board->folder.size() > 1 && board->folder.back() == '/') {
    board->folder.pop_back();
  }
  std::string_view addresses = fields[4];
  for (;;) {
    const size_t comma = addresses.find(',');
    const std::string_view address = addresses.substr(0, comma);
    // An empty piece, from a doubled or trailing comma, fails here as well, because an empty text
    // is no address.
    if (!ParseAddressRange(address)) {
      return Status::Invalid(
          "", "board " + board->tag + ": \"" + std::string(address) +
                  "\" is neither an IPv4 or IPv6 address nor a prefix of one");
    }
    board->addresses.emplace_back(address);
    if (comma == std::string_view::npos) break;
    addresses.remove_prefix(comma + 1);
  }
  if (fields.size() == 6) {
    const std::string_view bound = fields[5];
    std::optional<int> n;
    // 8 is the length of "callers="; any other sixth field leaves n empty and is refused below.
    if (bound.starts_with("callers=")) n = Count(bound.substr(8));
    if (!n) {
      return Status::Invalid("", "board " + board->tag + ": \"" +
                                     std::string(bound) +
                                     "\" is not callers=N with N at least 1");
    }
    board->max_callers = *n;
  }
  return Status();
}

}  // namespace

std::optional<BoardsFile> ParseBoardsFile(std::string_view text,
                                          Status* status) {
  BoardsFile file;
  bool callers_given = false;
  // Counts blank and comment lines too, so an error names the line as an editor shows it.
  int number = 0;
  // Captures number by reference, so the message carries the line being read at the time of the
  // call.
  auto fail = [&](const std::string& why) {
    *status = Status::Invalid("line " + std::to_string(number), why);
    return std::nullopt;
  };
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline takes all the remaining text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const std::vector<std::string_view> fields = Fields(line);
    if (fields.empty()) continue;
    const std::string_view keyword = fields[0];
    if (keyword == "board") {
      BoardEntry board;
      board.line = number;
      const Status read = ReadBoard(fields, &board);
      if (!read.ok()) return fail(read.why());
      // Looked up before the entry is added, or it would find itself. The comparison is exact, so
      // "A" and "a" are two different tags.
      if (FindBoard(file, board.tag)) {
        return fail("the tag " + board.tag + " is named twice");
      }
      file.boards.push_back(std::move(board));
    } else if (keyword == "callers") {
      const std::optional<int> n =
          fields.size() == 2 ? Count(fields[1]) : std::nullopt;
      if (!n) return fail("a callers line is \"callers N\" with N at least 1");
      if (callers_given) return fail("callers is given twice");
      callers_given = true;
      file.max_callers = *n;
    } else if (keyword == "door") {
      if (fields.size() != 2) return fail("a door line is \"door CODE\"");
      // Door lines add up, unlike callers, league and log, which may be given once.
      file.door_codes.emplace_back(fields[1]);
    } else if (keyword == "league") {
      if (fields.size() != 2 || fields[1].front() != '/') {
        return fail("a league line is \"league PATH\" with an absolute path");
      }
      // An accepted path begins with '/', so a non-empty string is enough to show that league was
      // already given; callers uses a flag instead.
      if (!file.league_bulletin.empty()) return fail("league is given twice");
      file.league_bulletin = fields[1];
    } else if (keyword == "log") {
      if (fields.size() != 2 || fields[1].front() != '/') {
        return fail("a log line is \"log PATH\" with an absolute path");
      }
      if (!file.log_path.empty()) return fail("log is given twice");
      file.log_path = fields[1];
    } else {
      return fail("\"" + std::string(keyword.substr(0, 20)) +
                  "\" begins no known line (board, callers, door, league, log)");
    }
  }
  // Concerns the file as a whole, so the status names no line.
  if (file.boards.empty()) {
    *status = Status::Invalid(
        "", "no board line: the server would refuse every caller");
    return std::nullopt;
  }
  // Added after the loop, so a file that names its own codes does not also accept the default.
  if (file.door_codes.empty()) file.door_codes.emplace_back(kDefaultDoorCode);
  return file;
}

// The pointer leads into file.boards and is good until that vector changes or goes away.
const BoardEntry* FindBoard(const BoardsFile& file, std::string_view tag) {
  for (const BoardEntry& board : file.boards) {
    if (board.tag == tag) return &board;
  }
  return nullptr;
}

Status JudgeBoardsFileMode(unsigned mode, const std::string& path,
                           std::string* warning) {
  // 022 covers the write bits of group and others, so mode 0664 is refused and its octal digits
  // are printed as 664.
  if (mode & 022) {
    return Status::Invalid(
        "", path + " may be written by others than its owner (mode " +
                std::to_string((mode >> 6) & 7) +
                std::to_string((mode >> 3) & 7) + std::to_string(mode & 7) +
                "): anyone who can change it can add a board; chmod go-w it");
  }
  // Looks at the read bit of others but not the group's: 0644 earns the warning, 0640 does not.
  if (mode & 004) {
    *warning = path + " may be read by everybody, secrets included; chmod o-r "
               "it (the server's group may keep reading)";
  }
  return Status();
}

}  // namespace zantivo
