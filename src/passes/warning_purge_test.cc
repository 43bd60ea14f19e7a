// Warnings written into the e-mail base are mail like any other: the e-mail
// purge marks those to a user it deletes later, and leaves the others.
#include <gtest/gtest.h>

#include "msgbase/jam_append.h"
#include "msgbase/squish_append.h"
#include "passes/email_purge.h"
#include "passes/warning_text.h"
#include "testing/repair_fixture.h"

namespace kora {
namespace {

using namespace repairfixture;

// The two times lie 1000000 seconds apart, under 12 days, and do not follow from ruleDays. That
// does no harm here: they are merely filled into the text, and no rule is evaluated.
UserToWarn User(const std::string& handle) {
  UserToWarn u;
  u.handle = handle;
  u.lastOnTime = 1000000000;
  u.deletionTime = 1001000000;
  u.ruleDays = 30;
  return u;
}

// Both base types go through the same steps: append a warning to Ann and one to Bob, list Bob as
// deleted, purge, then reopen the base and see whose warning is still found.
TEST(WarningPurgeTest, ThePurgeMarksTheWarningOfAUserItDeletes) {
  for (uint8_t baseType : {uint8_t{1}, uint8_t{2}}) {
    SCOPED_TRACE(baseType == 1 ? "JAM" : "Squish");
    RepairBoard board;
    board.env.lockHook = [](FileHandle, int64_t, int64_t) { return true; };
    WriteFile(board.File("MAREAS.DAT"), AreasFile({Area(board.dir.path() + "/", "EMAIL", baseType)}));
    const std::string base = board.File("EMAIL");
    const LocalDateTime now{2001, 9, 20, 3, 0, 0};
    for (const char* handle : {"Ann", "Bob"}) {
      const OutgoingMessage m = WarningMessage(DefaultWarningTemplate(), User(handle), now);
      if (baseType == 1) {
        JamAppender a(board.env, board.ctx.share);
        a.Open(board.ctx.jam, board.ctx.config.drives, base);
        ASSERT_EQ(a.Append(m).status, AppendStatus::kAppended);
        // Closed after each message, so the second append has to open a base that already holds
        // one, and the purge later finds no appender still open.
        a.Close();
      } else {
        SquishAppender a(board.env, board.ctx.share);
        a.Open(board.ctx.squish, board.ctx.config.drives, base);
        ASSERT_EQ(a.Append(m).status, AppendStatus::kAppended);
        a.Close();
      }
    }
    // The handle is listed as BOB while the warning is addressed to Bob, so the match must not
    // depend on letter case.
    board.Delete({{"Bob Black", "BOB", 2}});

    PurgeEmail(board.ctx);

    const UnixTime written = UnixTimeOf(2001, 9, 20, 3, 0, 0);
    OwnMessages live;
    if (baseType == 1) {
      JamAppender a(board.env, board.ctx.share);
      a.Open(board.ctx.jam, board.ctx.config.drives, base);
      live = a.FindOwnMessages();
      a.Close();
    } else {
      SquishAppender a(board.env, board.ctx.share);
      a.Open(board.ctx.squish, board.ctx.config.drives, base);
      live = a.FindOwnMessages();
      a.Close();
    }
    // One second before the written time is enough to find Ann's message. Bob is asked for from
    // time 0, so a surviving warning could not go unnoticed because of its date.
    EXPECT_TRUE(live.WrittenAfter("Ann", written - 1));
    EXPECT_FALSE(live.WrittenAfter("Bob", 0)) << "Bob's warning is marked with the rest of his mail";
    EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kProgress).size(), 2u);
  }
}

}  // namespace
}  // namespace kora
