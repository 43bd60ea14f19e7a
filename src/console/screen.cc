#include "console/screen.h"

#include <algorithm>

namespace kora {

namespace {

bool OnScreen(int column, int row) {
  return column >= 1 && column <= Screen::COLUMNS && row >= 1 && row <= Screen::ROWS;
}

int IndexOf(int column, int row) { return (row - 1) * Screen::COLUMNS + (column - 1); }

}  // namespace

Screen::Screen() { cells_.fill(Cell{}); }

const Cell& Screen::At(int column, int row) const {
  // Off the screen there is nothing but a blank; callers never get a stray cell.
  static const Cell OFF_SCREEN{};
  if (!OnScreen(column, row)) return OFF_SCREEN;
  return cells_[IndexOf(column, row)];
}

void Screen::Put(int column, int row, Cell cell) {
  if (!OnScreen(column, row)) return;
  cells_[IndexOf(column, row)] = cell;
  ++version_;
}

void Screen::ScrollUp() {
  std::copy(cells_.begin() + COLUMNS, cells_.end(), cells_.begin());
  for (int c = 1; c <= COLUMNS; ++c) cells_[IndexOf(c, ROWS)] = Cell{' ', textAttribute};
}

void Screen::WriteChar(uint8_t c) {
  ++version_;
  switch (c) {
    case 7:
      ++bells_;
      return;
    case 8:
      if (cursorColumn_ > 1) --cursorColumn_;
      return;
    case 13:
      cursorColumn_ = 1;
      return;
    case 10:
      break;
    default:
      cells_[IndexOf(cursorColumn_, cursorRow_)] = Cell{c, textAttribute};
      if (cursorColumn_ < COLUMNS) {
        ++cursorColumn_;
        return;
      }
      cursorColumn_ = 1;
      break;
  }
  // Down one row: from the bottom row the screen scrolls instead.
  if (cursorRow_ < ROWS) {
    ++cursorRow_;
  } else {
    ScrollUp();
  }
}

void Screen::MoveCursor(int column, int row) {
  if (!OnScreen(column, row)) return;
  cursorColumn_ = column;
  cursorRow_ = row;
  ++version_;
}

void Screen::Clear() {
  cells_.fill(Cell{' ', textAttribute});
  cursorColumn_ = 1;
  cursorRow_ = 1;
  ++version_;
}

void Screen::SaveTo(uint8_t* bytes) const {
  for (int i = 0; i < CELLS; ++i) {
    bytes[2 * i] = cells_[i].ch;
    bytes[2 * i + 1] = cells_[i].attr;
  }
}

void Screen::RestoreFrom(const uint8_t* bytes) {
  for (int i = 0; i < CELLS; ++i) cells_[i] = Cell{bytes[2 * i], bytes[2 * i + 1]};
  ++version_;
}

}  // namespace kora
