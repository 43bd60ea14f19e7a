/*
 * Checks the search and its two tests without running a deletion. The table-driven tests put a
 * record straight into ctx.user and call RuleMatches or IsDeletionCandidate on it; the search
 * tests write a user file, open it and look at the count, the progress shown and the file
 * afterwards.
 */
#include "passes/search.h"

#include <gtest/gtest.h>

#include <limits>

#include "testing/test_board.h"

namespace kora {
namespace {

using namespace testboard;

struct RuleCase {
  const char* name;
  int32_t runStart;
  int32_t lastOn;
  const char* condition;
  uint16_t days;
  bool matches;
};

TEST(RuleMatchesTest, ComparesInactivityWithTheLimit) {
  // The limits are chosen around the edges of the arithmetic. 11574 days are 999,993,600 seconds
  // and 11575 are 1,000,080,000, with RUN_START between them. 30000 days are 2,592,000,000
  // seconds, beyond a signed 32-bit value, so a wrapped limit would turn negative and match a user
  // away for one day. The widest span of two 32-bit times is 4,294,967,295 seconds, still below
  // the 5,662,224,000 of 65535 days.
  const RuleCase cases[] = {
      {"exactly the limit away", RUN_START, RUN_START - 10 * DAY, "", 10, false},
      {"one second more", RUN_START, RUN_START - 10 * DAY - 1, "", 10, true},
      {"last call in the future", RUN_START, RUN_START + 5, "", 1, false},
      {"lastOnTime 0 measures the start itself", RUN_START, 0, "", 11574, true},
      {"lastOnTime 0, limit just above the start", RUN_START, 0, "", 11575, false},
      {"condition false", RUN_START, 0, "%", 1, false},
      {"condition true", RUN_START, 0, "^", 1, true},
      {"limit beyond 24855 days, user away a day", RUN_START, RUN_START - DAY - 1, "", 30000, false},
      {"limit beyond 24855 days, user away longer", RUN_START, -2000000000, "", 30000, true},
      {"away more than 2^31 seconds, short limit",
       std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), "", 1, true},
      {"largest limit is never reached by a 32-bit span",
       std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), "", 65535, false},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.ctx.runStartTime = c.runStart;
    board.ctx.user.bytes = UserBytes().LastOn(c.lastOn).b;
    EXPECT_EQ(RuleMatches(board.ctx, PurgeRule{c.condition, c.days}), c.matches);
  }
}

TEST(RuleMatchesTest, ZeroDaysNeverEvaluatesTheCondition) {
  Board board;
  // A conference test reads CONFRENC.DAT each time it is evaluated.
  WriteFile(board.File("CONFRENC.DAT"), Bytes(2781, 0));
  board.ctx.user.bytes = UserBytes().LastOn(0).b;
  // Counts the opens of the conference file, which stand in for evaluations of the condition: the
  // result of RuleMatches alone could not tell a skipped condition from a false one.
  auto confrencOpens = [&] {
    size_t n = 0;
    for (const auto& call : board.env.calls)
      if (call.op == "open" && call.path.ends_with("CONFRENC.DAT")) ++n;
    return n;
  };

  EXPECT_FALSE(RuleMatches(board.ctx, PurgeRule{"CA", 0}));
  EXPECT_EQ(confrencOpens(), 0u);
  // The result is not looked at. The call shows that the same condition does open the file once
  // the days are nonzero; without it the zero above would prove little.
  RuleMatches(board.ctx, PurgeRule{"CA", 1});
  EXPECT_EQ(confrencOpens(), 1u);
}

struct CandidateCase {
  const char* name;
  uint8_t status;
  bool noDeletionFlag;
  bool od;
  bool ol;
  uint16_t countSoFar;
  bool candidate;
};

TEST(IsDeletionCandidateTest, AppliesProtectionsAndTheCap) {
  // Each override lifts its own protection and not the other's, and neither brings back a deleted
  // user. 0xFC leaves only the two lowest bits clear, so that case passes only if the deleted and
  // locked-out bits are among those two. The last two cases sit on either side of
  // MAX_DELETED_USERS.
  const CandidateCase cases[] = {
      {"ordinary user", 0x00, false, false, false, 0, true},
      {"other status bits do not protect", 0xFC, false, false, false, 0, true},
      {"already deleted", STATUS_DELETED, false, true, true, 0, false},
      {"no-deletion flag", 0x00, true, false, false, 0, false},
      {"no-deletion flag with /OD", 0x00, true, true, false, 0, true},
      {"no-deletion flag with /OL only", 0x00, true, false, true, 0, false},
      {"locked out", STATUS_LOCKED_OUT, false, false, false, 0, false},
      {"locked out with /OL", STATUS_LOCKED_OUT, false, false, true, 0, true},
      {"locked out with /OD only", STATUS_LOCKED_OUT, false, true, false, 0, false},
      {"both protections, both overrides", STATUS_LOCKED_OUT, true, true, true, 0, true},
      {"1999 deleted so far", 0x00, false, false, false, 1999, true},
      {"2000 deleted so far", 0x00, false, false, false, 2000, false},
  };
  for (const CandidateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    UserBytes u;
    u.Status(c.status);
    if (c.noDeletionFlag) u.AcFlag(AC_NO_DELETION);
    board.ctx.user.bytes = u.b;
    board.ctx.options.overrideNoDeletion = c.od;
    board.ctx.options.overrideLockedOut = c.ol;
    board.ctx.deletedCount = c.countSoFar;
    EXPECT_EQ(IsDeletionCandidate(board.ctx), c.candidate);
  }
}

TEST(SearchInactiveUsersTest, CountsEveryMatchingPairAndChangesNothing) {
  Board board;
  board.Rule("", 10);
  board.Rule("^", 20);
  board.Rule("%", 5);
  board.Rule("", 100);
  board.Users({
      UserBytes().AwayDays(200),                                          // three rules
      UserBytes().AwayDays(200).Status(STATUS_DELETED),                   // never counted
      UserBytes().AwayDays(15).Status(STATUS_LOCKED_OUT).AcFlag(AC_NO_DELETION),  // one rule
      UserBytes().AwayDays(5),                                            // none
  });
  const Bytes before = ReadFile(board.File("USERS.DAT"));
  board.OpenUsers();

  SearchInactiveUsers(board.ctx);

  // The user away 200 days matches the limits 10, 20 and 100, while the rule of 5 days has a
  // condition that is false: three pairs. The user away 15 days adds one for the limit 10,
  // although both protections are set, since the search does not ask IsDeletionCandidate. 3 + 0 +
  // 1 + 0 = 4.
  EXPECT_EQ(board.ctx.deletedCount, 4);
  EXPECT_EQ(ReadFile(board.File("USERS.DAT")), before);
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kPassHeader),
            std::vector<std::string>{"Processing: Searching for inactive users"});
  // Four records give steps of 25, the deleted user's included: progress is shown as a record is
  // read, before its status is tested.
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kProgress),
            (std::vector<std::string>{"25", "50", "75", "100"}));
  EXPECT_EQ(RowText(board.console.screen(), 9, 1, 15), "Progress [100%]");
}

TEST(SearchInactiveUsersTest, CapIsTestedOncePerUserBeforeItsRules) {
  Board board;
  board.Rule("", 10);
  board.Rule("", 20);
  board.Rule("", 30);
  board.Users({UserBytes().AwayDays(100), UserBytes().AwayDays(100)});
  board.OpenUsers();
  // One below the cap, so the first user still gets in and all three of its rules are counted.
  board.ctx.deletedCount = 1999;

  SearchInactiveUsers(board.ctx);

  // The first user brings 1999 to 2002; the second is not examined.
  EXPECT_EQ(board.ctx.deletedCount, 2002);
  // The second user is still read and shown; reaching the cap skips its rules but does not end the
  // walk.
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kProgress).size(), 2u);
}

TEST(SearchInactiveUsersTest, EmptyUserFileShowsOnlyTheFrame) {
  Board board;
  board.Rule("", 1);
  board.OpenUsers();

  SearchInactiveUsers(board.ctx);

  EXPECT_EQ(board.ctx.deletedCount, 0);
  // With no records the loop body does not run, so what is on the screen comes from the pass
  // header alone.
  EXPECT_TRUE(board.display.NotesOf(TranscriptEvent::kProgress).empty());
  EXPECT_EQ(RowText(board.console.screen(), 9, 1, 15), "Progress [   %]");
}

}  // namespace
}  // namespace kora
