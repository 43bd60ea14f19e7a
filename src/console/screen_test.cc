#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_console.h"

namespace kora {
namespace {

void Write(Screen& screen, const std::string& text) {
  for (char c : text) screen.WriteChar(static_cast<uint8_t>(c));
}

TEST(ScreenTest, ControlCharactersMoveTheCursorAndWriteNothing) {
  struct Case {
    const char* name;
    int startColumn, startRow;
    std::string text;
    int column, row;
  };
  const Case cases[] = {
      {"backspace", 10, 5, "\b", 9, 5},
      {"backspace stops at column 1", 1, 5, "\b\b", 1, 5},
      {"carriage return", 40, 5, "\r", 1, 5},
      {"line feed keeps the column", 40, 5, "\n", 40, 6},
      {"bell", 40, 5, "\a", 40, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    screen.MoveCursor(c.startColumn, c.startRow);
    Write(screen, c.text);
    EXPECT_EQ(screen.cursorColumn(), c.column);
    EXPECT_EQ(screen.cursorRow(), c.row);
    for (int row = 1; row <= Screen::ROWS; ++row) EXPECT_EQ(RowText(screen, row), std::string(80, ' '));
  }
}

TEST(ScreenTest, BellIsCounted) {
  Screen screen;
  Write(screen, "\a\a");
  EXPECT_EQ(screen.bells(), 2u);
}

TEST(ScreenTest, FullRowWrapsAndBottomRowScrollsInTextAttribute) {
  Screen screen;
  screen.textAttribute = 0x1E;
  Write(screen, std::string(80, 'A'));
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 2);

  screen.MoveCursor(1, 25);
  screen.textAttribute = 0x4F;
  Write(screen, std::string(80, 'Z'));
  // Row 1 ("A"s) scrolled away; the "Z"s moved up to row 24.
  EXPECT_EQ(RowText(screen, 1), std::string(80, ' '));
  EXPECT_EQ(RowText(screen, 24), std::string(80, 'Z'));
  EXPECT_EQ(RowText(screen, 25), std::string(80, ' '));
  EXPECT_EQ(screen.At(1, 25).attr, 0x4F);
  EXPECT_EQ(screen.At(80, 24).attr, 0x4F);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 25);

  screen.textAttribute = 0x20;
  Write(screen, "\n");
  EXPECT_EQ(RowText(screen, 23), std::string(80, 'Z'));
  EXPECT_EQ(screen.At(40, 25).attr, 0x20);
}

TEST(ScreenTest, MoveOffTheScreenKeepsTheCursor) {
  const int places[][2] = {{0, 5}, {81, 5}, {10, 0}, {10, 26}};
  for (const auto& p : places) {
    SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]));
    Screen screen;
    screen.MoveCursor(7, 3);
    screen.MoveCursor(p[0], p[1]);
    EXPECT_EQ(screen.cursorColumn(), 7);
    EXPECT_EQ(screen.cursorRow(), 3);
  }
}

TEST(ScreenTest, ClearFillsWithTextAttributeAndHomesTheCursor) {
  Screen screen;
  Write(screen, "hello");
  screen.textAttribute = 0x1F;
  screen.Clear();
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 1);
  for (int row : {1, 25})
    for (int column : {1, 80}) EXPECT_EQ(screen.At(column, row), (Cell{' ', 0x1F}));
}

}  // namespace
}  // namespace kora
