/*
 * Keeps a grid of cells, a cursor and a current attribute, and marks each changed row in a bit
 * mask. Write turns text into cells and hands line ends and wraps to LineFeed, which scrolls the
 * grid through ScrollUp once the cursor stands on row 25. TakeDirtyRows hands over the mask and
 * clears it, so a second reader would miss rows the first has taken.
 */
#include "platform/terminal/screen_model.h"

#include <algorithm>

namespace zantivo {

ScreenModel::ScreenModel() = default;

void ScreenModel::SetColours(int foreground, int background) {
  attribute_ = MakeAttribute(foreground, background);
}

int ScreenModel::Write(std::string_view text) {
  int bells = 0;
  for (char c : text) {
    switch (c) {
      case '\r':
        cursor_column_ = 1;
        break;
      case '\n':
        LineFeed();
        break;
      case '\b':
        if (cursor_column_ > 1) --cursor_column_;
        break;
      case '\a':
        ++bells;
        break;
      default:
        // The wrap waits for the next character, so 80 characters followed by CR LF in one text
        // move down one row, not two.
        if (cursor_column_ > kColumns) {
          cursor_column_ = 1;
          LineFeed();
        }
        cells_[cursor_row_ - 1][cursor_column_ - 1] = {c, attribute_};
        dirty_rows_ |= 1u << (cursor_row_ - 1);
        ++cursor_column_;
        break;
    }
  }
  // A cursor parked just past column 80 shows at column 1 of the next row,
  // as the PC's writer leaves it.
  if (cursor_column_ > kColumns) {
    cursor_column_ = 1;
    LineFeed();
  }
  return bells;
}

void ScreenModel::LineFeed() {
  if (cursor_row_ < kRows) {
    ++cursor_row_;
  } else {
    ScrollUp(1, 1, kColumns, kRows, 1, attribute_);
  }
}

void ScreenModel::ScrollUp(int left, int top, int right, int bottom, int lines,
                           uint8_t fill) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kColumns);
  bottom = std::min(bottom, kRows);
  if (left > right || top > bottom) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  // Going downwards, each row is read before it is overwritten; going upwards would spread the
  // blank bottom row over the rectangle.
  for (int row = top; row <= bottom; ++row) {
    const int source = row + lines;
    for (int column = left; column <= right; ++column) {
      cells_[row - 1][column - 1] =
          source <= bottom ? cells_[source - 1][column - 1] : Cell{' ', fill};
    }
    dirty_rows_ |= 1u << (row - 1);
  }
}

void ScreenModel::MoveCursor(int column, int row) {
  cursor_column_ = std::clamp(column, 1, kColumns);
  cursor_row_ = std::clamp(row, 1, kRows);
}

void ScreenModel::SetCell(int column, int row, Cell cell) {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
  // An equal cell leaves its row clean, so copying a whole screen marks only the rows that differ.
  if (cells_[row - 1][column - 1] == cell) return;
  cells_[row - 1][column - 1] = cell;
  dirty_rows_ |= 1u << (row - 1);
}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  for (const Cell& cell : cells_[row - 1]) text += cell.character;
  return text;
}

uint32_t ScreenModel::TakeDirtyRows() {
  uint32_t rows = dirty_rows_;
  dirty_rows_ = 0;
  return rows;
}

}  // namespace zantivo
