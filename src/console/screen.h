// The model of the 80 x 25 text screen that everything is drawn into.
//
// 2000 cells of character (code page 437) and attribute, row by row from the
// top left; a cursor (column 1..80, row 1..25); and textAttribute, the
// attribute given to every character written. Attribute bits 0-3 are the
// foreground, 4-6 the background, 7 the blink bit, in the PC palette order.
#pragma once

#include <array>
#include <cstdint>

namespace kora {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int COLUMNS = 80;
  static constexpr int ROWS = 25;
  static constexpr int CELLS = COLUMNS * ROWS;
  static constexpr int BYTES = CELLS * 2;  // character then attribute per cell

  Screen();

  // 1-based column and row.
  const Cell& At(int column, int row) const;
  void Put(int column, int row, Cell cell);

  int cursorColumn() const { return cursorColumn_; }
  int cursorRow() const { return cursorRow_; }
  uint8_t textAttribute = 0x07;

  // One console character write: 7 bell, 8 back one column (not past 1),
  // 10 down one row, 13 to column 1; every other byte is shown and the cursor
  // moves right, wrapping after column 80; a move down from row 25 scrolls up,
  // the new bottom row blank in textAttribute.
  void WriteChar(uint8_t c);
  // Outside the screen the cursor stays where it is.
  void MoveCursor(int column, int row);
  // Every cell blank in textAttribute; cursor to 1,1.
  void Clear();

  // The 4000 bytes of the screen (character, attribute per cell); neither
  // touches the cursor nor textAttribute.
  void SaveTo(uint8_t* bytes) const;
  void RestoreFrom(const uint8_t* bytes);

  // Counts changes, so a display can tell whether anything is new.
  uint64_t version() const { return version_; }
  // Bells rung since the start.
  uint64_t bells() const { return bells_; }

 private:
  void ScrollUp();
  std::array<Cell, CELLS> cells_;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
  uint64_t version_ = 0;
  uint64_t bells_ = 0;
};

}  // namespace kora
