/*
 * Drives a console with scripted keys and a Ctrl-C flag, then looks at the screen cells, the
 * recorded display calls and the exit code. An interrupt must leave its echo on screen before
 * RunEnd is thrown, and must do so once only.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "testing/test_console.h"
#include "console/pipe.h"
#include "util/run_end.h"

namespace kora {
namespace {

TEST(ConsoleTest, CtrlCEndsTheRunAtTheNextWrite) {
  TestConsole f;
  WritePipe(f.console, "AB");
  f.input.interrupt = true;
  try {
    f.console.WriteChar('X');
    FAIL() << "the write after Ctrl-C must end the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
  // The echo starts at the cursor, and the X that met the interrupt is not written.
  EXPECT_EQ(RowText(f.console.screen(), 1, 1, 5), "AB^C ");
  EXPECT_EQ(f.console.screen().cursorColumn(), 1);
  EXPECT_EQ(f.console.screen().cursorRow(), 2);
  ASSERT_FALSE(f.display.notes.empty());
  EXPECT_EQ(f.display.notes.back(), std::make_pair(TranscriptEvent::kLine, std::string("^C")));
  EXPECT_GE(f.display.flushes, 1);
}

TEST(ConsoleTest, WritesWhileTheRunEndsDoNotEndItAgain) {
  TestConsole f;
  f.input.interrupt = true;
  EXPECT_THROW(f.console.WriteChar('X'), RunEnd);
  // The interrupt flag is still set here; the console's own memory of having ended the run keeps
  // this write from throwing.
  EXPECT_NO_THROW(WritePipe(f.console, "Runtime error"));
  EXPECT_EQ(RowText(f.console.screen(), 2, 1, 7), "Runtime");
}

TEST(ConsoleTest, ReadKeyFlushesFirstAndMapsEndOfInputToNo) {
  TestConsole f;
  f.input.keys = {'\r', 'y'};
  EXPECT_EQ(f.console.ReadKey(), '\r');
  EXPECT_EQ(f.display.flushes, 1);
  EXPECT_EQ(f.console.ReadKey(), 'y');
  EXPECT_EQ(f.console.ReadKey(), 'N');
  // The end of input is lasting, so asking again gives the same answer.
  EXPECT_EQ(f.console.ReadKey(), 'N');
}

TEST(ConsoleTest, CtrlCDuringAKeyWaitEndsTheRun) {
  TestConsole f;
  // -2 is the key value that reports Ctrl-C during the wait, without the interrupt flag.
  f.input.keys = {-2};
  try {
    f.console.ReadKey();
    FAIL() << "Ctrl-C while waiting for a key must end the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
  EXPECT_EQ(RowText(f.console.screen(), 1, 1, 2), "^C");
}

}  // namespace
}  // namespace kora
