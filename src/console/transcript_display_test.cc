/*
 * Drives the console's screen calls through a real TranscriptDisplay and compares the whole text
 * it wrote with the expected transcript. Each test builds a fresh fixture, draws passes through
 * the Console, then calls Finish before comparing, because a pass still open has its line ended
 * only there.
 */
#include "console/transcript_display.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_console.h"
#include "console/pipe.h"
#include "console/screens.h"
#include "util/run_end.h"

namespace kora {
namespace {

// Members are built in the order declared, so display and input exist before console is given
// them.
struct TranscriptFixture {
  std::string out;
  // The lambda keeps the fixture's address: a copied or moved fixture would still append to the
  // first one's out.
  TranscriptDisplay display{[this](std::string_view bytes) { out.append(bytes); }};
  ScriptedInput input;
  Console console{display, input};
};

// With items 0 the loop reports no progress, so the header's line later ends without a percentage.
void Pass(Console& console, const char* header, int32_t items) {
  ShowBanner(console);
  ShowPassHeader(console, header);
  for (int32_t done = 1; done <= items; ++done) ShowProgress(console, done, items);
}

TEST(TranscriptDisplayTest, SmallRun) {
  TranscriptFixture t;
  ShowBanner(t.console);
  ShowPassHeader(t.console, "|03Processing: |11Searching for inactive users");
  for (int32_t done = 1; done <= 3; ++done) ShowProgress(t.console, done, 3);
  Pass(t.console, "|03Processing: |11Deleting inactive users / adjusting voting results", 3);
  Pass(t.console, "|03Processing: |11Fixing user area selections (*.MSI) and lastread pointers", 0);
  ShowBanner(t.console);
  // This drawing leaves no trace in the transcript; the expected "Done." comes from the Note after
  // it.
  WritePipe(t.console, "|10Done.|07\r\n\r\n");
  t.console.Note(TranscriptEvent::kLine, "Done.");
  t.console.Note(TranscriptEvent::kLine, "0 users deleted.");
  t.console.Finish();
  EXPECT_EQ(t.out,
            "KORA v1.00 - Marigold User Maintenance Utility\n"
            "Processing: Searching for inactive users ... 100%\n"
            "Processing: Deleting inactive users / adjusting voting results ... 100%\n"
            "Processing: Fixing user area selections (*.MSI) and lastread pointers\n"
            "Done.\n"
            "0 users deleted.\n");
}

TEST(TranscriptDisplayTest, RunCutShortKeepsTheLastPercentAndTheMessage) {
  struct Case {
    const char* name;
    bool interrupt;
    std::string tail;
  };
  // 3 of 8 is 37.5 percent, shown as 38.
  const Case cases[] = {
      {"runtime error", false, "Processing: Adjusting USERS.IDX ... 38%\nRuntime error 005 at ReadUserIndex.\n"},
      {"Ctrl-C", true, "Processing: Adjusting USERS.IDX ... 38%\n^C\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranscriptFixture t;
    Pass(t.console, "|03Processing: |11Adjusting USERS.IDX", 0);
    ShowProgress(t.console, 3, 8);
    if (c.interrupt) {
      // Set before the call, so ShowProgress throws before 4 of 8 can replace the 38 with 50.
      t.input.interrupt = true;
      EXPECT_THROW(ShowProgress(t.console, 4, 8), RunEnd);
    } else {
      t.console.Note(TranscriptEvent::kLine, "Runtime error 005 at ReadUserIndex.");
    }
    t.console.Finish();
    EXPECT_EQ(t.out, "KORA v1.00 - Marigold User Maintenance Utility\n" + c.tail);
  }
}

TEST(TranscriptDisplayTest, FatalMessageInUtf8WithoutEscapes) {
  TranscriptFixture t;
  // No banner and no pass came before, so neither a title nor a line end precedes the message.
  EXPECT_THROW(FatalError(t.console, "|09\xFE |11ERROR   - |03Rule file not found"), RunEnd);
  t.console.Finish();
  EXPECT_EQ(t.out, "\u25A0 ERROR   - Rule file not found\n");
}

}  // namespace
}  // namespace kora
