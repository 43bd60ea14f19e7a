#include "console/terminal_display.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testing/test_console.h"
#include "console/pipe.h"
#include "console/screens.h"

namespace kora {
namespace {

struct TerminalFixture {
  explicit TerminalFixture(bool color = true)
      : display([this](std::string_view bytes) { out.append(bytes); }, [this] { return now; }, color) {}
  std::string out;
  uint64_t now = 1000;
  TerminalDisplay display;
  ScriptedInput input;
  Console console{display, input};
};

// The output without its CSI sequences (ESC [ parameters final letter).
std::string WithoutEscapeSequences(const std::string& bytes) {
  return std::regex_replace(bytes, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
}

size_t BytesAfterProgressUpdates(int updates) {
  TerminalFixture t;
  ShowBanner(t.console);
  ShowPassHeader(t.console, "|03Processing: |11Searching for inactive users");
  t.console.Flush();
  size_t before = t.out.size();
  t.now += 200;
  for (int done = 1; done <= updates; ++done) ShowProgress(t.console, done, updates);
  t.console.Flush();
  return t.out.size() - before;
}

TEST(TerminalDisplayTest, OutputDoesNotGrowWithUpdatesInsideOneWindow) {
  size_t few = BytesAfterProgressUpdates(10);
  size_t many = BytesAfterProgressUpdates(20000);
  EXPECT_EQ(few, many);
  // The first update draws (the window was over), the flush the last one:
  // a few cells each, never the whole screen again.
  EXPECT_LT(many, 120u);
}

TEST(TerminalDisplayTest, ChangesInsideTheWindowWaitForTheNextDraw) {
  TerminalFixture t;
  ShowBanner(t.console);
  ShowPassHeader(t.console, "|03Processing: |11Searching for inactive users");
  t.console.Flush();
  t.now += TerminalDisplay::REDRAW_INTERVAL_MS;
  ShowProgress(t.console, 1, 2);  // its first change draws, the rest wait
  size_t afterFirst = t.out.size();
  ShowProgress(t.console, 2, 2);
  EXPECT_EQ(t.out.size(), afterFirst);
  t.now += TerminalDisplay::REDRAW_INTERVAL_MS - 1;
  t.console.Changed();
  EXPECT_EQ(t.out.size(), afterFirst);
  t.now += 1;
  t.console.Changed();
  // The latest state is drawn; the 50 in between never reached the terminal.
  EXPECT_NE(t.out.find("100"), std::string::npos);
  EXPECT_EQ(t.out.find(" 50"), std::string::npos);
}

TEST(TerminalDisplayTest, FirstDrawClearsTheTerminal) {
  TerminalFixture t;
  ShowBanner(t.console);
  EXPECT_EQ(t.out.rfind("\x1b[0m\x1b[H\x1b[2J", 0), 0u);
}

TEST(TerminalDisplayTest, ControlBytesInCellsAreSentAsGlyphs) {
  TerminalFixture t;
  ShowBanner(t.console);
  t.console.Flush();
  t.out.clear();
  // A handle holding an escape sequence, then every control byte as a cell.
  WritePipeAt(t.console, 1, 12, "\x1b[2J\x1b]0;owned\x1b\\");
  for (int b = 0; b < 32; ++b) t.console.screen().Put(1 + b, 14, Cell{static_cast<uint8_t>(b), 0x07});
  t.console.screen().Put(40, 14, Cell{0x7F, 0x07});
  t.console.Finish();
  const std::string text = WithoutEscapeSequences(t.out);
  // What is left: glyphs and the final line break.
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  for (unsigned char c : text.substr(0, text.size() - 2)) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
  EXPECT_NE(text.find("\u2190[2J\u2190]0;owned\u2190\\"), std::string::npos);
  EXPECT_NE(text.find("\u263A\u263B\u2665"), std::string::npos);
  EXPECT_NE(text.find("\u2302"), std::string::npos);
}

TEST(TerminalDisplayTest, PcColoursMapToAnsiWithBlueAndRedSwapped) {
  struct Case {
    uint8_t attr;
    const char* sgr;
  };
  const Case cases[] = {
      {0x01, "\x1b[0;34;40m"},    // blue
      {0x04, "\x1b[0;31;40m"},    // red
      {0x03, "\x1b[0;36;40m"},    // cyan
      {0x06, "\x1b[0;33;40m"},    // brown
      {0x1C, "\x1b[0;91;44m"},    // light red on blue
      {0x4E, "\x1b[0;93;41m"},    // yellow on red
      {0x79, "\x1b[0;94;47m"},    // light blue on light grey
      {0x87, "\x1b[0;37;40;5m"},  // blinking light grey
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.attr});
    TerminalFixture t;
    t.console.screen().Put(5, 5, Cell{'X', c.attr});
    t.console.Flush();
    EXPECT_NE(t.out.find(std::string(c.sgr) + "X"), std::string::npos);
  }
}

TEST(TerminalDisplayTest, WithoutColourPositionsButSendsNoColours) {
  TerminalFixture t(/*color=*/false);
  ShowBanner(t.console);
  ShowPassHeader(t.console, "|03Processing: |11Searching for inactive users");
  t.now += 100;
  ShowProgress(t.console, 1, 4);
  t.console.Finish();
  EXPECT_NE(t.out.find("\x1b[9;11H"), std::string::npos);
  std::smatch m;
  std::string rest = t.out;
  while (std::regex_search(rest, m, std::regex("\x1b\\[[0-9;]*m"))) {
    EXPECT_EQ(m.str(), "\x1b[0m");
    rest = m.suffix();
  }
}

TEST(TerminalDisplayTest, FinishLeavesCursorOnAFreshLineBelowTheDrawing) {
  struct Case {
    const char* name;
    int textRow, cursorColumn, cursorRow;
    const char* ending;
  };
  const Case cases[] = {
      {"cursor below the text", 9, 5, 12, "\x1b[12;1H\r\n"},
      {"text below the cursor", 17, 5, 3, "\x1b[17;1H\r\n"},
      {"cursor on the last text row", 9, 25, 9, "\x1b[9;1H\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalFixture t;
    WritePipeAt(t.console, 1, c.textRow, "|15Done.");
    t.console.MoveCursor(c.cursorColumn, c.cursorRow);
    t.console.Finish();
    const std::string ending = std::string("\x1b[0m\x1b[?25h") + c.ending;
    ASSERT_GE(t.out.size(), ending.size());
    EXPECT_EQ(t.out.substr(t.out.size() - ending.size()), ending);
    size_t size = t.out.size();
    t.console.Finish();
    t.console.Flush();
    EXPECT_EQ(t.out.size(), size);
  }
}

TEST(TerminalDisplayTest, EmergencyRestoreResetsAndEndsTheLine) {
  EXPECT_EQ(TerminalEmergencyRestore(), "\x1b[0m\x1b[?25h\r\n");
}

}  // namespace
}  // namespace kora
