/*
 * Runs the forecast and then the real deletion pass on the same six users, and requires equal
 * totals. Comparing USERS.DAT byte for byte in between shows that the forecast wrote nothing, so
 * the pass starts from the same data. The whole sequence runs with the no-deletion override off
 * and then on.
 */
#include "passes/deletion_forecast.h"

#include <gtest/gtest.h>

#include "passes/deletion.h"
#include "passes/search.h"
#include "testing/test_board.h"
#include "testing/test_files.h"

namespace kora {
namespace {

using namespace testboard;

// The forecast must be the deletion pass's own count, rule by rule, and
// leave every file as it was.
TEST(DeletionForecastTest, CountsWhatTheDeletionPassDeletesWithoutWriting) {
  const struct {
    const char* what;
    bool overrideNoDeletion;
  } cases[] = {{"protections kept", false}, {"/OD", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.env.now = LocalDateTime{2001, 9, 9, 1, 46, 40};  // RUN_START
    board.ctx.options.overrideNoDeletion = c.overrideNoDeletion;
    board.Rule("S30", 100);
    board.Rule("", 365);
    board.Users({UserBytes().Security(50).AwayDays(200),                         // rule 1
                 UserBytes().Security(50).AwayDays(400),                         // rule 1 first
                 UserBytes().Security(10).AwayDays(400),                         // rule 2
                 UserBytes().Security(10).AwayDays(400).AcFlag(AC_NO_DELETION),  // no-deletion flag
                 UserBytes().Security(10).AwayDays(400).Status(STATUS_DELETED),
                 UserBytes().Security(50).AwayDays(50)});
    const Bytes before = ReadFile(board.File("USERS.DAT"));

    const DeletionForecast forecast = ForecastDeletions(board.ctx);
    EXPECT_EQ(ReadFile(board.File("USERS.DAT")), before);
    // Rule 1 takes the first two users, though the second has also been away over 365 days; rule 2
    // gets the flagged user only with /OD.
    EXPECT_EQ(forecast.byRule, (std::vector<int32_t>{2, c.overrideNoDeletion ? 2 : 1}));
    EXPECT_EQ(forecast.users, c.overrideNoDeletion ? 4 : 3);

    // The forecast closed the file, so the pass needs it opened again. The search comes before the
    // allocation because the deletion list is sized from it.
    board.OpenUsers();
    SearchInactiveUsers(board.ctx);
    board.Allocate();
    DeleteInactiveUsers(board.ctx);
    EXPECT_EQ(board.ctx.deletedCount, forecast.users);
    board.ctx.users.Close();
  }
}

}  // namespace
}  // namespace kora
