/*
 * Runs the whole driver on a small board and checks what it leaves behind: the start time, the
 * deletion count, the marked user record, the order of the first two passes and the last screen. A
 * second test checks that a missing user file ends the run with a failure naming that file.
 */
#include "passes/run_maintenance.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "testing/failure.h"
#include "testing/test_board.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace testboard;

TEST(RunMaintenanceTest, SearchesDeletesAndEndsOnTheBanner) {
  Board board;
  // Zeroed so that the check after the run passes only if the driver took the start time from the
  // clock set below.
  board.ctx.runStartTime = 0;
  board.env.now = LocalDateTime{2001, 9, 9, 1, 46, 40};  // RUN_START
  board.Rule("", 30);
  board.Users({UserBytes().Handle("stays").AwayDays(29), UserBytes().Handle("goes").AwayDays(31).UserNumber(77)});
  // Empty indexes for their repair; the message-base repairs are switched off.
  WriteFile(board.File("USERID.IDX"), {});
  WriteFile(board.File("USERS.IDX"), {});
  board.ctx.options.skipEmail = board.ctx.options.skipShortMessages = board.ctx.options.skipSelections = true;

  RunMaintenance(board.ctx);

  EXPECT_EQ(board.ctx.runStartTime, RUN_START);
  EXPECT_EQ(board.ctx.deletedCount, 1);
  const Bytes users = ReadFile(board.File("USERS.DAT"));
  // Deletion marks a record and removes none: both 694-byte records remain, and the status byte at
  // offset 457 tells the two users apart.
  ASSERT_EQ(users.size(), 2u * 694);
  EXPECT_EQ(users[457], 0);
  EXPECT_EQ(users[694 + 457], STATUS_DELETED);
  const auto headers = board.display.NotesOf(TranscriptEvent::kPassHeader);
  ASSERT_GE(headers.size(), 2u);
  EXPECT_EQ(headers[0], "Processing: Searching for inactive users");
  EXPECT_EQ(headers[1], "Processing: Deleting inactive users / adjusting voting results");
  // The last banner leaves the cursor at column 1 of row 7 on a banner-only screen.
  EXPECT_EQ(board.console.screen().cursorColumn(), 1);
  EXPECT_EQ(board.console.screen().cursorRow(), 7);
  EXPECT_EQ(RowText(board.console.screen(), 9, 1, 8), "        ");
  // The driver releases the list and closes the user file after its last banner.
  EXPECT_EQ(board.ctx.deletionList.size(), 0u);
  EXPECT_EQ(board.ctx.users.currentRecordNumber(), -1);
}

TEST(RunMaintenanceTest, MissingUserFileEndsTheRun) {
  Board board;
  std::remove(board.File("USERS.DAT").c_str());
  const IoFailure failure = CaughtFailure([&] { RunMaintenance(board.ctx); });
  EXPECT_EQ(failure.code, 2);
  EXPECT_EQ(failure.boardFile, "USERS.DAT");
}

}  // namespace
}  // namespace kora
