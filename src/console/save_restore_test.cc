/*
 * Saves a filled screen, draws over it and restores it, then compares every cell with a copy taken
 * before. Cursor and attribute must stay as the drawing in between left them, not return to their
 * state at the save.
 */
#include "console/save_restore.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_console.h"
#include "console/pipe.h"
#include "console/screens.h"

namespace kora {
namespace {

TEST(SaveRestoreTest, RestoreGivesBackEveryCellAndLeavesCursorAndAttribute) {
  TestConsole f;
  ShowBanner(f.console);
  ShowPassHeader(f.console, "|03Processing: |11Deleting inactive users / adjusting voting results");
  ShowProgress(f.console, 3, 8);
  // A cell of every byte and attribute value, so nothing is lost in between.
  for (int i = 0; i < 256; ++i)
    f.console.screen().Put(1 + i % 80, 20 + i / 80, Cell{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i)});
  const Screen before = f.console.screen();

  // The filler makes a write to the last two bytes visible.
  std::vector<uint8_t> buffer(SCREEN_BUFFER_SIZE, 0xAA);
  SaveScreen(f.console, buffer.data());
  // Each cell is its character followed by its attribute, starting at the top left.
  EXPECT_EQ(buffer[0], 0xDC);
  EXPECT_EQ(buffer[1], 0x09);
  EXPECT_EQ(buffer[4000], 0xAA);
  EXPECT_EQ(buffer[4001], 0xAA);

  f.console.textAttribute() = 0x4F;
  f.console.Clear();
  WritePipeAt(f.console, 5, 5, "|1EUser information screen\r\n\r\n");
  // Taken after the overdrawing and before the restore, since these are the values that must
  // survive.
  const int column = f.console.screen().cursorColumn(), row = f.console.screen().cursorRow();
  const uint8_t attribute = f.console.textAttribute();

  RestoreScreen(f.console, buffer.data());
  for (int r = 1; r <= Screen::ROWS; ++r)
    for (int c = 1; c <= Screen::COLUMNS; ++c)
      ASSERT_EQ(f.console.screen().At(c, r), before.At(c, r)) << c << "," << r;
  EXPECT_EQ(f.console.screen().cursorColumn(), column);
  EXPECT_EQ(f.console.screen().cursorRow(), row);
  EXPECT_EQ(f.console.textAttribute(), attribute);
  // The restore must leave the spare bytes alone as well.
  EXPECT_EQ(buffer[4000], 0xAA);
}

TEST(SaveRestoreTest, HostVideoNeedsNoRetraceWait) {
  EXPECT_FALSE(DetectVideo().needsSnowAvoidance);
}

}  // namespace
}  // namespace kora
