/*
 * Checks which users ChooseWarning picks, under which rule and for which moment, and that
 * FindUsersToWarn applies this to a whole user file. The tests share one rule table and place each
 * last call relative to RUN_START, so that the deletion moment falls just inside or just outside
 * the window. The context fields that ChooseWarning changes for its own use are checked for their
 * old values on return.
 */
#include "passes/warning_choice.h"

#include <gtest/gtest.h>

#include "testing/test_board.h"

namespace kora {
namespace {

using namespace testboard;

// Rules: security 50 and up after 100 days, everybody after 365, security
// 70 and up after 20 days (later in the table, but earlier in time),
// security 40 and up after 100 days (at the same moment as the first).
void Rules(Board& board) {
  // The order of these calls fixes the indexes the cases expect: S50 is 0, everybody 1, S70 2 and
  // S40 3.
  board.Rule("S50", 100);
  board.Rule("", 365);
  board.Rule("S70", 20);
  board.Rule("S40", 100);
}

struct ChoiceCase {
  const char* what;
  UserBytes user;
  std::optional<int> rule;  // the deciding rule; nullopt: no warning
  bool overrideNoDeletion = false, overrideLockedOut = false;
  const char* handle = "Ann";
};

// Extra seconds move the last call further into the past: Away(365, 1) is 365 days and one second
// before the start.
int32_t Away(int32_t days, int32_t seconds = 0) { return RUN_START - days * DAY - seconds; }

TEST(WarningChoiceTest, WarnsWhoAFutureRunWouldDelete) {
  const int WINDOW = 14;
  // A rule deletes from last call + days + 1 second. Away(351, 1) under 365 days gives RUN_START +
  // 14 days, exactly the horizon, so it counts; Away(351) gives one second more and falls outside.
  // At the near end, Away(365) gives RUN_START + 1 and is warned, while Away(365, 1) gives
  // RUN_START itself, which is this run's own business. Security 60 at Away(90) meets rules 0 and
  // 3 at the same moment, and the lower index wins.
  const ChoiceCase cases[] = {
      {"deleted at the window's last second", UserBytes().Security(10).LastOn(Away(365 - WINDOW, 1)), 1},
      {"one second later: outside", UserBytes().Security(10).LastOn(Away(365 - WINDOW)), std::nullopt},
      {"away exactly the days: kept now, deleted a second later", UserBytes().Security(10).LastOn(Away(365)),
       1},
      {"a second more: this run deletes", UserBytes().Security(10).LastOn(Away(365, 1)), std::nullopt},
      {"the later rule with fewer days comes first", UserBytes().Security(80).LastOn(Away(20 - WINDOW, 1)),
       2},
      {"...and just outside it", UserBytes().Security(80).LastOn(Away(20 - WINDOW)), std::nullopt},
      {"two rules at the same moment: the first in the table", UserBytes().Security(60).LastOn(Away(90)), 0},
      {"the same moment for a user only the later one selects", UserBytes().Security(45).LastOn(Away(90)), 3},
      {"already due under the earlier rule", UserBytes().Security(60).LastOn(Away(100, 1)), std::nullopt},
      {"no-deletion flag protects", UserBytes().Security(10).AcFlag(AC_NO_DELETION).LastOn(Away(360)),
       std::nullopt},
      {"unless /OD", UserBytes().Security(10).AcFlag(AC_NO_DELETION).LastOn(Away(360)), 1, true},
      {"locked out protects", UserBytes().Security(10).Status(STATUS_LOCKED_OUT).LastOn(Away(360)),
       std::nullopt},
      {"unless /OL", UserBytes().Security(10).Status(STATUS_LOCKED_OUT).LastOn(Away(360)), 1, false, true},
      {"deleted record", UserBytes().Security(10).Status(STATUS_DELETED).LastOn(Away(360)), std::nullopt},
      {"last call in the future", UserBytes().Security(10).LastOn(RUN_START + DAY), std::nullopt},
      {"no handle to write to", UserBytes().Security(10).LastOn(Away(360)), std::nullopt, false, false, ""},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    Rules(board);
    board.ctx.options.overrideNoDeletion = c.overrideNoDeletion;
    board.ctx.options.overrideLockedOut = c.overrideLockedOut;
    board.ctx.deletedCount = MAX_DELETED_USERS;  // this run's full list plays no part
    // The case's user is copied before the names are added, because the table is const.
    board.ctx.user.bytes = UserBytes(c.user).Handle(c.handle).RealName("Ann Ash").b;
    const std::optional<UserToWarn> warn = ChooseWarning(board.ctx, 7, WINDOW);
    // Checked before the cases without a warning are skipped, so the early returns have to restore
    // the context too.
    EXPECT_EQ(board.ctx.runStartTime, RUN_START);
    EXPECT_EQ(board.ctx.deletedCount, MAX_DELETED_USERS);
    ASSERT_EQ(warn.has_value(), c.rule.has_value());
    if (!warn) continue;
    EXPECT_EQ(warn->rule, *c.rule);
    EXPECT_EQ(warn->ruleDays, board.ctx.rules.rules[*c.rule].inactiveDays);
    EXPECT_EQ(warn->deletionTime, int64_t{board.ctx.user.lastOnTime()} + warn->ruleDays * int64_t{DAY} + 1);
    EXPECT_GT(warn->deletionTime, RUN_START);
    EXPECT_LE(warn->deletionTime, RUN_START + WINDOW * int64_t{DAY});
    EXPECT_EQ(warn->handle, "Ann");
    EXPECT_EQ(warn->realName, "Ann Ash");
    EXPECT_EQ(warn->recordIndex, 7);
  }
}

// The same user is tried with two windows. Deletion is due at RUN_START + 1 second, so a window of
// one day finds it, while a window of 0 turns warnings off.
TEST(WarningChoiceTest, NoWindowWarnsNobody) {
  Board board;
  Rules(board);
  board.ctx.user.bytes = UserBytes().Handle("Ann").LastOn(Away(365)).b;
  EXPECT_FALSE(ChooseWarning(board.ctx, 0, 0));
  EXPECT_TRUE(ChooseWarning(board.ctx, 0, 1));
}

// Soon is due in 5 days and a second, Later in 13 days and a second, both within 14. The expected
// indexes 1 and 3 are positions in the user file, not in the result.
TEST(WarningChoiceTest, FindsThemInRecordOrderAfterTheDeletions) {
  Board board;
  Rules(board);
  board.Users({
      UserBytes().Handle("Gone").LastOn(Away(400)).Status(STATUS_DELETED),
      UserBytes().Handle("Soon").LastOn(Away(360)),
      UserBytes().Handle("Here").LastOn(Away(3)),
      UserBytes().Handle("Later").LastOn(Away(352)),
  });
  board.OpenUsers();
  const std::vector<UserToWarn> warn = FindUsersToWarn(board.ctx, 14);
  ASSERT_EQ(warn.size(), 2u);
  EXPECT_EQ(warn[0].handle, "Soon");
  EXPECT_EQ(warn[0].recordIndex, 1);
  EXPECT_EQ(warn[1].handle, "Later");
  EXPECT_EQ(warn[1].recordIndex, 3);
  EXPECT_TRUE(board.display.notes.empty());
  EXPECT_EQ(board.env.CountCalls("write"), 0u);
}

}  // namespace
}  // namespace kora
