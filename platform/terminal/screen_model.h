#ifndef ZANTIVO_PLATFORM_TERMINAL_SCREEN_MODEL_H_
#define ZANTIVO_PLATFORM_TERMINAL_SCREEN_MODEL_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantivo {

// A text attribute as the PC video hardware holds it: foreground in the low
// nibble (0..15), background in bits 4..6 (0..7).
inline constexpr uint8_t MakeAttribute(int foreground, int background) {
  return static_cast<uint8_t>((foreground & 0x0f) | ((background & 0x07) << 4));
}
inline constexpr uint8_t kLightGreyOnBlack = MakeAttribute(7, 0);

struct Cell {
  char character = ' ';
  uint8_t attribute = kLightGreyOnBlack;
  bool operator==(const Cell&) const = default;
};

// The sysop's 80x25 text screen as characters and colours with a cursor.
// Both the curses terminal and the test fake keep one; curses only renders
// it. Columns and rows are 1-based, as the game addresses them.
class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  ScreenModel();

  void SetColours(int foreground, int background);
  uint8_t attribute() const { return attribute_; }

  // Writes at the cursor in the current colours, the way a teletype writer
  // does: CR goes to column 1, LF to the next row, BS one column left (never
  // past column 1), BEL is not drawn. After column 80 the cursor wraps; a
  // line feed or wrap below row 25 scrolls the whole screen. Returns how many
  // bells the text held, for the caller to sound.
  int Write(std::string_view text);

  // Scrolls the rectangle up by `lines`, filling with blanks of `fill`;
  // `lines` 0 blanks the whole rectangle. Out-of-range corners are clipped.
  void ScrollUp(int left, int top, int right, int bottom, int lines,
                uint8_t fill);
  void MoveCursor(int column, int row);
  // Puts one cell as it is, cursor untouched (a copy of another screen).
  // Out-of-range positions are ignored.
  void SetCell(int column, int row, Cell cell);

  int cursor_column() const { return cursor_column_; }
  int cursor_row() const { return cursor_row_; }
  const Cell& at(int column, int row) const {
    return cells_[row - 1][column - 1];
  }
  // The characters of one row, trailing blanks kept (80 characters).
  std::string RowText(int row) const;

  // Rows changed since the last call of TakeDirtyRows (bit n-1 for row n).
  uint32_t TakeDirtyRows();

 private:
  void LineFeed();

  std::array<std::array<Cell, kColumns>, kRows> cells_;
  uint8_t attribute_ = kLightGreyOnBlack;
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  uint32_t dirty_rows_ = (1u << kRows) - 1;
};

}  // namespace zantivo

#endif  // ZANTIVO_PLATFORM_TERMINAL_SCREEN_MODEL_H_
