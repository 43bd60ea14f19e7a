#include "console/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_console.h"
#include "console/pipe.h"
#include "console/usage_image.h"
#include "util/run_end.h"

namespace kora {
namespace {

std::string Pad77(std::string_view text) {
  std::string s(text.substr(0, 77));
  s.resize(77, ' ');
  return s;
}

// The banner frame of rows 1-5, cell by cell as a table of runs.
struct Run {
  int row, first, last;
  std::string chars;  // one character for the whole run, or the run's text
  uint8_t attr;
};

std::vector<Run> BannerRuns() {
  return {
      {1, 1, 79, "\xDC", 0x09},
      {1, 80, 80, "\xDC", 0x01},
      {2, 1, 1, "\xB2", 0x19},
      {2, 2, 2, " ", 0x19},
      {2, 3, 79, Pad77(PROGRAM_TITLE), 0x1F},
      {2, 80, 80, "\xDB", 0x08},
      {3, 1, 1, "\xB1", 0x19},
      {3, 2, 2, " ", 0x19},
      {3, 3, 79, Pad77(NOTICE_LINE1), 0x19},
      {3, 80, 80, "\xDB", 0x08},
      {4, 1, 1, "\xB0", 0x19},
      {4, 2, 2, " ", 0x19},
      {4, 3, 79, Pad77(NOTICE_LINE2), 0x17},
      {4, 80, 80, "\xDB", 0x08},
      {5, 1, 1, "\xDF", 0x01},
      {5, 2, 80, "\xDF", 0x08},
  };
}

void ExpectRuns(const Screen& screen, const std::vector<Run>& runs) {
  for (const Run& r : runs) {
    SCOPED_TRACE("row " + std::to_string(r.row) + " columns " + std::to_string(r.first) + "-" +
                 std::to_string(r.last));
    for (int column = r.first; column <= r.last; ++column) {
      char expected = r.chars.size() == 1 ? r.chars[0] : r.chars[column - r.first];
      ASSERT_EQ(screen.At(column, r.row), (Cell{static_cast<uint8_t>(expected), r.attr}))
          << "column " << column;
    }
  }
}

TEST(ScreensTest, BannerCellsAttributesAndCursor) {
  TestConsole f;
  WritePipeAt(f.console, 1, 12, "leftover");
  f.console.textAttribute() = 0x5E;
  ShowBanner(f.console);
  const Screen& screen = f.console.screen();
  ExpectRuns(screen, BannerRuns());
  EXPECT_EQ(RowText(screen, 2, 3, 48), std::string(PROGRAM_TITLE));
  for (int row = 6; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(screen.At(column, row), (Cell{' ', 0x5E})) << column << "," << row;
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 7);
  EXPECT_EQ(f.console.textAttribute(), 0x08);
  ASSERT_EQ(f.display.notes.size(), 1u);
  EXPECT_EQ(f.display.notes[0], std::make_pair(TranscriptEvent::kTitle, std::string(PROGRAM_TITLE)));
}

struct Placed {
  int column, row;
  std::string text;
  uint8_t attr;
};

const std::vector<Placed>& UsageTexts() {
  static const std::vector<Placed> TEXTS = {
      {1, 6, "\xFE", 0x09},
      {3, 6, "Syntax  -", 0x0B},
      {13, 6, "KORA.EXE <configfile> [option(s)]", 0x03},
      {1, 7, "\xFE", 0x09},
      {3, 7, "Options -", 0x0B},
      {3, 9, "/P:<path>", 0x0F},
      {13, 9, "Specify path to CONFIG.MG", 0x07},
      {43, 9, "/E", 0x0F},
      {46, 9, "DON'T adjust e-mail messages", 0x07},
      {3, 10, "/C", 0x0F},
      {13, 10, "Confirm deletions", 0x07},
      {43, 10, "/M", 0x0F},
      {46, 10, "DON'T adjust *.MSI files", 0x07},
      {3, 11, "/OD", 0x0F},
      {13, 11, "Override no-deletion AC flag", 0x07},
      {43, 11, "/V", 0x0F},
      {46, 11, "DON'T adjust voting results", 0x07},
      {3, 12, "/OL", 0x0F},
      {13, 12, "Override locked-out status", 0x07},
      {43, 12, "/S", 0x0F},
      {46, 12, "DON'T adjust short messages", 0x07},
      {1, 14, "\xFE", 0x09},
      {3, 14, "Notes   -", 0x0B},
      {13, 14, "See KORA.DOC or sample KORA.CFG\xFF" "for information on the format", 0x03},
      {13, 15, "of the configuration file.", 0x03},
  };
  return TEXTS;
}

// Rows 6-15 of the usage picture: the listed texts, blanks on black elsewhere.
void ExpectUsageBody(const Screen& screen) {
  bool listed[81][26] = {};
  for (const Placed& p : UsageTexts()) {
    SCOPED_TRACE(p.text);
    for (size_t i = 0; i < p.text.size(); ++i) {
      int column = p.column + static_cast<int>(i);
      listed[column][p.row] = true;
      ASSERT_EQ(screen.At(column, p.row), (Cell{static_cast<uint8_t>(p.text[i]), p.attr}))
          << "column " << column << " row " << p.row;
    }
  }
  for (int row = 6; row <= 15; ++row)
    for (int column = 1; column <= 80; ++column) {
      if (listed[column][row]) continue;
      const Cell& cell = screen.At(column, row);
      ASSERT_EQ(cell.ch, ' ') << column << "," << row;
      ASSERT_EQ(cell.attr & 0xF0, 0) << column << "," << row;
    }
}

TEST(ScreensTest, UsageImageCells) {
  TestConsole f;
  f.console.MoveCursor(30, 20);
  f.console.textAttribute() = 0x4A;
  ShowUsageImage(f.console);
  const Screen& screen = f.console.screen();
  ExpectRuns(screen, BannerRuns());
  ExpectUsageBody(screen);
  EXPECT_EQ(screen.cursorColumn(), 30);
  EXPECT_EQ(screen.cursorRow(), 20);
  EXPECT_EQ(f.console.textAttribute(), 0x4A);
  // Row 16 of the stored picture is blank and never shown.
  const UsageImageBytes& image = UsageImage();
  for (int column = 0; column < 80; ++column) EXPECT_EQ(image[(15 * 80 + column) * 2], ' ');
  EXPECT_EQ(RowText(screen, 16), std::string(80, ' '));
}

TEST(ScreensTest, FatalErrorShowsUsageAndMessageThenEndsWithOne) {
  TestConsole f;
  const std::string message = "|09\xFE |11ERROR   - |03Rule file not found";
  try {
    FatalError(f.console, message);
    FAIL() << "FatalError must end the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitCode, 1);
  }
  const Screen& screen = f.console.screen();
  ExpectRuns(screen, BannerRuns());
  ExpectUsageBody(screen);
  EXPECT_EQ(RowText(screen, 16), std::string(80, ' '));
  const std::string shown = "\xFE ERROR   - Rule file not found";
  EXPECT_EQ(RowText(screen, 17, 1, static_cast<int>(shown.size()) + 1), shown + " ");
  EXPECT_EQ(screen.At(1, 17).attr, 0x09);
  EXPECT_EQ(screen.At(3, 17).attr, 0x0B);
  EXPECT_EQ(screen.At(13, 17).attr, 0x03);
  EXPECT_EQ(screen.cursorColumn(), 1);
  EXPECT_EQ(screen.cursorRow(), 18);
  ASSERT_FALSE(f.display.notes.empty());
  EXPECT_EQ(f.display.notes.back(), std::make_pair(TranscriptEvent::kLine, shown));
}

TEST(ScreensTest, PassHeaderAndEmptyFrame) {
  TestConsole f;
  ShowBanner(f.console);
  ShowPassHeader(f.console, "|03Processing: |11Adjusting USERID.IDX");
  const Screen& screen = f.console.screen();
  EXPECT_EQ(RowText(screen, 7, 1, 34), "Processing: Adjusting USERID.IDX  ");
  EXPECT_EQ(screen.At(1, 7).attr & 0x0F, 0x03);
  EXPECT_EQ(screen.At(13, 7).attr & 0x0F, 0x0B);
  EXPECT_EQ(RowText(screen, 8), std::string(80, ' '));
  EXPECT_EQ(RowText(screen, 9, 1, 15), "Progress [   %]");
  EXPECT_EQ(f.display.notes.back(),
            std::make_pair(TranscriptEvent::kPassHeader, std::string("Processing: Adjusting USERID.IDX")));
}

TEST(ScreensTest, ProgressPercentRoundsHalfUp) {
  struct Case {
    int32_t done, total;
    const char* shown;
  };
  const Case cases[] = {
      {1, 8, " 13"}, {2, 8, " 25"}, {3, 8, " 38"}, {4, 8, " 50"}, {5, 8, " 63"},
      {6, 8, " 75"}, {7, 8, " 88"}, {8, 8, "100"}, {1, 3, " 33"}, {2, 3, " 67"},
      {1, 1, "100"}, {1, 200, "  1"}, {1, 201, "  0"}, {1999999, 2000000, "100"},
      {2147483647, 2147483647, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
    TestConsole f;
    ShowPassHeader(f.console, "|03Processing: |11Searching for inactive users");
    ShowProgress(f.console, c.done, c.total);
    const Screen& screen = f.console.screen();
    EXPECT_EQ(RowText(screen, 9, 10, 15), std::string("[") + c.shown + "%]");
    for (int column = 11; column <= 13; ++column) EXPECT_EQ(screen.At(column, 9).attr & 0x0F, 0x0F);
    std::string number = c.shown;
    number.erase(0, number.find_first_not_of(' '));
    EXPECT_EQ(f.display.notes.back(), std::make_pair(TranscriptEvent::kProgress, number));
  }
}

// The same percentage again on a screen nothing else changed is not drawn
// again, yet is a console write all the same: the display hears of it and
// Ctrl-C ends the run there. Anything else drawn meanwhile (here the cursor
// moved, or the colour changed) and it is drawn again.
TEST(ScreensTest, TheSameProgressAgainIsNotDrawnAgain) {
  TestConsole f;
  ShowPassHeader(f.console, "|03Processing: |11Fixing user macros (MACRO.DAT)");
  ShowProgress(f.console, 1, 200);
  const uint64_t version = f.console.screen().version();
  const size_t notes = f.display.notes.size();
  const int changes = f.display.changes;
  ShowProgress(f.console, 2, 200);  // 1% as well
  EXPECT_EQ(f.console.screen().version(), version);
  EXPECT_EQ(f.display.notes.size(), notes);
  EXPECT_EQ(f.display.changes, changes + 1);
  for (auto between : {+[](Console& c) { c.MoveCursor(1, 1); }, +[](Console& c) { c.textAttribute() = 0x07; }}) {
    between(f.console);
    ShowProgress(f.console, 2, 200);
    EXPECT_EQ(f.console.screen().cursorColumn(), 14);
    EXPECT_EQ(f.console.textAttribute(), 0x0F);
    EXPECT_EQ(f.display.notes.back(), std::make_pair(TranscriptEvent::kProgress, std::string("1")));
  }
  f.input.interrupt = true;
  try {
    ShowProgress(f.console, 2, 200);  // the same again
    ADD_FAILURE() << "Ctrl-C did not end the run at the progress line";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
}

TEST(ScreensTest, ProgressWithoutItemsLeavesTheFrameBlank) {
  TestConsole f;
  ShowPassHeader(f.console, "|03Processing: |11Fixing user macros (MACRO.DAT)");
  ShowProgress(f.console, 0, 0);
  EXPECT_EQ(RowText(f.console.screen(), 9, 1, 15), "Progress [   %]");
}

}  // namespace
}  // namespace kora
