#include "platform/terminal/curses_terminal.h"

#include <curses.h>
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/terminal/local_terminal.h"

namespace zantivo {
namespace {

// PC scan codes of keys that curses names, for telling F5 and F10 from
// their shifted forms and from other function keys.
uint8_t ScanCodeOfFunctionKey(int n) {
  if (n >= 1 && n <= 10) return static_cast<uint8_t>(58 + n);   // F1..F10
  if (n == 11 || n == 12) return static_cast<uint8_t>(122 + n);  // F11, F12
  if (n >= 13 && n <= 22) return static_cast<uint8_t>(71 + n);   // Shift-F1..
  if (n >= 25 && n <= 34) return static_cast<uint8_t>(69 + n);   // Ctrl-F1..
  return 0xff;
}

class CursesTerminal : public LocalTerminal {
 public:
  // `owned` is closed with the terminal (a device the door opened itself).
  CursesTerminal(SCREEN* screen, FILE* in, FILE* owned, bool keys)
      : screen_(screen), in_(in), owned_(owned), keys_(keys) {
    set_term(screen_);
    // These set the terminal's modes and fail only on a terminal that
    // refuses them, one that has gone away: the wait then sees its hang-up
    // and stops listening to it, so there is nothing to do here.
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(100);  // a lone Esc is told from a key's sequence
    if (has_colors()) {
      start_color();
      colours_ = true;
    }
    curs_set(1);
    clear();
  }
  ~CursesTerminal() override { Restore(); }

  std::optional<LocalKey> ReadKey() override {
    if (restored_ || !keys_) return std::nullopt;
    set_term(screen_);
    for (;;) {
      int c = getch();
      if (c == ERR) return std::nullopt;
      if (c == KEY_RESIZE) {
        full_redraw_ = true;
        continue;
      }
      if (c >= KEY_F(1) && c <= KEY_F(63)) {
        return LocalKey{0, ScanCodeOfFunctionKey(c - KEY_F(0))};
      }
      switch (c) {
        case 27:
          return LocalKey{27, 1};
        case KEY_BACKSPACE:
        case 127:
          return LocalKey{8, 14};
        case KEY_ENTER:
        case '\n':
        case '\r':
          return LocalKey{13, 28};
        default:
          break;
      }
      if (c >= 0 && c <= 255) return LocalKey{static_cast<uint8_t>(c), 0};
      return LocalKey{0, 0xfe};  // arrows and other named keys
    }
  }

  void Render(ScreenModel& screen) override {
    if (restored_) return;
    set_term(screen_);
    uint32_t rows = screen.TakeDirtyRows();
    if (full_redraw_) {
      rows = (1u << ScreenModel::kRows) - 1;
      full_redraw_ = false;
      clear();
    }
    const int height = std::min(LINES, ScreenModel::kRows);
    const int width = std::min(COLS, ScreenModel::kColumns);
    for (int row = 1; row <= height; ++row) {
      if (!(rows & (1u << (row - 1)))) continue;
      for (int column = 1; column <= width; ++column) {
        // The bottom-right cell of a terminal cannot always be written
        // without scrolling it.
        if (row == LINES && column == COLS) continue;
        const Cell& cell = screen.at(column, row);
        const unsigned char c = static_cast<unsigned char>(cell.character);
        mvaddch(row - 1, column - 1,
                (c >= 32 && c <= 126 ? c : ' ') | Attributes(cell.attribute));
      }
    }
    if (screen.cursor_row() <= LINES && screen.cursor_column() <= COLS) {
      move(screen.cursor_row() - 1, screen.cursor_column() - 1);
    }
    refresh();
  }

  void Beep() override {
    if (!restored_) {
      set_term(screen_);
      beep();
    }
  }

  int InputDescriptor() override {
    return restored_ || !keys_ ? -1 : fileno(in_);
  }

  void Restore() override {
    if (restored_) return;
    restored_ = true;
    set_term(screen_);
    endwin();
    delscreen(screen_);
    if (owned_) fclose(owned_);
  }

 private:
  chtype Attributes(uint8_t attribute) {
    const int foreground = attribute & 0x0f;
    const int background = (attribute >> 4) & 0x07;
    chtype extra = foreground >= 8 ? A_BOLD : A_NORMAL;
    if (!colours_) {
      return extra | (background != 0 ? A_REVERSE : A_NORMAL);
    }
    // PC colour numbers (1 blue, 4 red, 6 brown) to curses colours.
    static constexpr short kCurses[8] = {COLOR_BLACK, COLOR_BLUE,
                                         COLOR_GREEN, COLOR_CYAN,
                                         COLOR_RED,   COLOR_MAGENTA,
                                         COLOR_YELLOW, COLOR_WHITE};
    const int pair = background * 8 + (foreground & 7);
    if (pair == 0 || pair >= COLOR_PAIRS) {
      return extra | (background != 0 ? A_REVERSE : A_NORMAL);
    }
    if (!(initialised_pairs_ & (uint64_t{1} << pair))) {
      init_pair(static_cast<short>(pair), kCurses[foreground & 7],
                kCurses[background]);
      initialised_pairs_ |= uint64_t{1} << pair;
    }
    return extra | COLOR_PAIR(pair);
  }

  SCREEN* screen_;
  FILE* in_;
  FILE* owned_;
  bool keys_;
  bool colours_ = false;
  bool restored_ = false;
  bool full_redraw_ = true;
  uint64_t initialised_pairs_ = 0;
};

// The type tried when TERM names none that terminfo knows (boards set
// types such as "pc3"): plain ANSI, which PC-style terminals understand,
// then vt100.
constexpr const char* kFallbackTypes[] = {"ansi", "vt100"};

// The function keys of VT220-style terminals and the Linux console, which
// the plain descriptions lack: without them F5 and F10 would arrive as Esc
// and three letters.
void DefineCommonFunctionKeys() {
  static const struct {
    const char* sequence;
    int key;
  } kKeys[] = {
      {"\033OP", KEY_F(1)},    {"\033OQ", KEY_F(2)},    {"\033OR", KEY_F(3)},
      {"\033OS", KEY_F(4)},    {"\033[11~", KEY_F(1)},  {"\033[12~", KEY_F(2)},
      {"\033[13~", KEY_F(3)},  {"\033[14~", KEY_F(4)},  {"\033[15~", KEY_F(5)},
      {"\033[17~", KEY_F(6)},  {"\033[18~", KEY_F(7)},  {"\033[19~", KEY_F(8)},
      {"\033[20~", KEY_F(9)},  {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)},
      {"\033[24~", KEY_F(12)}, {"\033[[A", KEY_F(1)},   {"\033[[B", KEY_F(2)},
      {"\033[[C", KEY_F(3)},   {"\033[[D", KEY_F(4)},   {"\033[[E", KEY_F(5)},
  };
  for (const auto& k : kKeys) define_key(k.sequence, k.key);
}

// `type` is TERM as the sysop's environment gave it (nothing when unset);
// null leaves TERM to curses, which reads it itself.
std::unique_ptr<LocalTerminal> OpenOn(FILE* in, FILE* out, FILE* owned,
                                      const std::optional<std::string>* type,
                                      Status* status) {
  SCREEN* screen = nullptr;
  bool fallback = false;
  std::string tried;
  if (type == nullptr) {
    screen = newterm(nullptr, out, in);
    tried = "TERM";
  } else if (type->has_value()) {
    screen = newterm((*type)->c_str(), out, in);
    tried = "TERM=" + **type;
  } else {
    tried = "no TERM";
  }
  for (const char* fallback_type : kFallbackTypes) {
    if (screen != nullptr) break;
    screen = newterm(fallback_type, out, in);
    tried += std::string(", then ") + fallback_type;
    fallback = true;
  }
  if (screen == nullptr) {
    *status =
        Status::Invalid("", "no terminal description fits (" + tried + ")");
    return nullptr;
  }
  // Keys come only from a real terminal: a file or /dev/null would report
  // ready for ever.
  const bool keys = isatty(fileno(in));
  auto terminal = std::make_unique<CursesTerminal>(screen, in, owned, keys);
  if (fallback) DefineCommonFunctionKeys();  // for the screen just made
  return terminal;
}

}  // namespace

namespace {

std::unique_ptr<LocalTerminal> OpenStdio(const std::optional<std::string>* type,
                                         Status* status) {
  Status unused;
  if (status == nullptr) status = &unused;
  if (!isatty(fileno(stdout))) {
    *status = Status::Invalid("", "standard output is not a terminal");
    return nullptr;
  }
  return OpenOn(stdin, stdout, nullptr, type, status);
}

}  // namespace

std::unique_ptr<LocalTerminal> OpenStdioTerminal(
    const std::optional<std::string>& type, Status* status) {
  return OpenStdio(&type, status);
}

std::unique_ptr<LocalTerminal> OpenStdioTerminal(Status* status) {
  return OpenStdio(nullptr, status);
}

std::unique_ptr<LocalTerminal> OpenTerminalDevice(
    const std::string& path, const std::optional<std::string>& type,
    Status* status) {
  Status unused;
  if (status == nullptr) status = &unused;
  FILE* device = fopen(path.c_str(), "r+");
  if (device == nullptr) {
    *status = Status::PosixError("", errno);
    return nullptr;
  }
  if (!isatty(fileno(device))) {
    *status = Status::Invalid("", "not a terminal");
    fclose(device);
    return nullptr;
  }
  auto terminal = OpenOn(device, device, device, &type, status);
  if (!terminal) fclose(device);
  return terminal;
}

}  // namespace zantivo
