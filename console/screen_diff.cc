/*
 * Works out which frames bring an attached console up to date. ScreenDiff keeps a copy of the
 * cells and cursor last sent; Changes compares the screen with it, emits what differs and updates
 * the copy as it goes. Reset must come before the first Changes, as it is what fills the cells.
 */
#include "console/screen_diff.h"

#include "console/protocol.h"

namespace zantivo {
namespace {

std::string CursorFrame(int column, int row) {
  return EncodeFrame(FrameType::kCursor, std::string{static_cast<char>(column),
                                                     static_cast<char>(row)});
}

}  // namespace

void ScreenDiff::Reset(const ScreenModel& screen) {
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      // Screen positions count from 1, the copy from 0.
      sent_[row - 1][column - 1] = screen.at(column, row);
    }
  }
  sent_column_ = screen.cursor_column();
  sent_row_ = screen.cursor_row();
}

std::string ScreenDiff::Changes(const ScreenModel& screen) {
  std::string frames;
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    bool same = true;
    for (int column = 1; column <= ScreenModel::kColumns && same; ++column) {
      same = screen.at(column, row) == sent_[row - 1][column - 1];
    }
    if (same) continue;
    // A row frame carries the full row, so the full row is recorded as sent even if one cell
    // differed.
    for (int column = 1; column <= ScreenModel::kColumns; ++column) {
      sent_[row - 1][column - 1] = screen.at(column, row);
    }
    frames += EncodeFrame(FrameType::kRow, RowPayload(screen, row));
  }
  if (screen.cursor_column() != sent_column_ ||
      screen.cursor_row() != sent_row_) {
    sent_column_ = screen.cursor_column();
    sent_row_ = screen.cursor_row();
    frames += CursorFrame(sent_column_, sent_row_);
  }
  return frames;
}

// Reads no record of what was sent and alters none, so one console attaching does not disturb the
// updates of the others.
std::string WholeScreenFrames(const ScreenModel& screen) {
  std::string frames;
  // The screen as it stands; rows the other consoles have not been sent
  // yet follow with the next publishing.
  for (int row = 1; row <= ScreenModel::kRows; ++row) {
    frames += EncodeFrame(FrameType::kRow, RowPayload(screen, row));
  }
  return frames + CursorFrame(screen.cursor_column(), screen.cursor_row());
}

}  // namespace zantivo
