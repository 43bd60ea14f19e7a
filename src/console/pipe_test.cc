/*
 * Writes pipe-coded texts to a test console and compares characters, attributes and cursor with
 * what the codes should leave. The same case table also checks StripPipeCodes, which must return
 * just the characters that were written. The later tests cover positions off the screen, wrapping
 * with scrolling, and the length limit.
 */
#include "console/pipe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_console.h"

namespace kora {
namespace {

// In the case "|17|09X|16Y", 17 sets the high half to 1 and 9 the low half, so X has 0x19; 16 then
// clears the high half and Y has 0x09.
struct PipeCase {
  const char* text;
  std::string shown;           // characters written from column 1, row 1
  std::vector<uint8_t> attrs;  // the attribute of each of them
  uint8_t endAttribute;
};

// Every case starts from attribute 1Eh (yellow on blue), so a change of
// either half shows.
const PipeCase PIPE_CASES[] = {
    {"", "", {}, 0x1E},
    {"|17|09X|16Y", "XY", {0x19, 0x09}, 0x09},
    {"|", "|", {0x1E}, 0x1E},
    {"||07A", "|A", {0x1E, 0x17}, 0x17},
    {"|45", "", {}, 0x1E},
    {"|32A", "A", {0x1E}, 0x1E},
    {"AB|", "AB|", {0x1E, 0x1E, 0x1E}, 0x1E},
    {"A|7", "A", {0x1E}, 0x17},
    {"|5A", "|5A", {0x1E, 0x1E, 0x1E}, 0x1E},
    {"|00", "|00", {0x1E, 0x1E, 0x1E}, 0x1E},
    {"|-5", "|-5", {0x1E, 0x1E, 0x1E}, 0x1E},
    {"| 5X", "X", {0x15}, 0x15},
    {"|+5X", "X", {0x15}, 0x15},
    {"|$FX", "X", {0x1F}, 0x1F},
    {"|24X", "X", {0x8E}, 0x8E},
    {"|31X", "X", {0xFE}, 0xFE},
    {"|1", "", {}, 0x11},
};

TEST(PipeTest, CodesAndLiteralBars) {
  for (const PipeCase& c : PIPE_CASES) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    TestConsole f;
    f.console.textAttribute() = 0x1E;
    WritePipe(f.console, c.text);
    const Screen& screen = f.console.screen();
    // Reads one cell more than expected, so that a character written too many shows up.
    EXPECT_EQ(RowText(screen, 1, 1, static_cast<int>(c.shown.size()) + 1), c.shown + " ");
    for (size_t i = 0; i < c.attrs.size(); ++i)
      EXPECT_EQ(screen.At(static_cast<int>(i) + 1, 1).attr, c.attrs[i]) << "character " << i + 1;
    // Checked apart from the cells, because a code at the end of a text colours no character.
    EXPECT_EQ(f.console.textAttribute(), c.endAttribute);
    EXPECT_EQ(screen.cursorColumn(), static_cast<int>(c.shown.size()) + 1);
    EXPECT_EQ(StripPipeCodes(c.text), c.shown);
  }
}

TEST(PipeTest, ProgressFrameColours) {
  TestConsole f;
  WritePipeAt(f.console, 1, 9, "|07Progress |08[   |07%|08]");
  const Screen& screen = f.console.screen();
  EXPECT_EQ(RowText(screen, 9, 1, 16), "Progress [   %] ");
  const std::vector<uint8_t> attrs = {7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 7, 8};
  for (size_t i = 0; i < attrs.size(); ++i)
    EXPECT_EQ(screen.At(static_cast<int>(i) + 1, 9).attr, attrs[i]) << "column " << i + 1;
  EXPECT_EQ(f.console.textAttribute() & 0x0F, 8);
}

TEST(PipeTest, PositionOffTheScreenWritesAtTheCursor) {
  // The screen is 80 by 25 and counted from 1, so each pair has one coordinate just outside.
  for (auto [column, row] : {std::pair<uint8_t, uint8_t>{0, 3}, {81, 3}, {5, 0}, {5, 26}}) {
    SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
    TestConsole f;
    f.console.MoveCursor(20, 4);
    WritePipeAt(f.console, column, row, "Hi");
    EXPECT_EQ(RowText(f.console.screen(), 4, 20, 21), "Hi");
  }
}

TEST(PipeTest, FullRowWrapsWithoutLineBreakAndScrollsAtTheBottom) {
  TestConsole f;
  WritePipeAt(f.console, 1, 24, "top");
  // The 80th character wraps from the bottom row and scrolls at once, moving "top" from row 24 to
  // 23 and this line from 25 to 24.
  WritePipeAt(f.console, 1, 25, std::string(80, '='));
  const Screen& screen = f.console.screen();
  EXPECT_EQ(RowText(screen, 23, 1, 3), "top");
  EXPECT_EQ(RowText(screen, 24), std::string(80, '='));
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 25);
}

TEST(PipeTest, TextsStopAt255Characters) {
  EXPECT_EQ(StripPipeCodes(std::string(300, 'a')), std::string(255, 'a'));
  // A code that straddles the 255th character is cut like the rest.
  EXPECT_EQ(StripPipeCodes(std::string(254, 'a') + "|15b"), std::string(254, 'a') + "|");
}

}  // namespace
}  // namespace kora
