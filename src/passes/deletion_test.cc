/*
 * Runs DeleteInactiveUsers on board files in a test directory and compares USERS.DAT, VOTING.DAT
 * and the deletion list with what the rules call for. A test lays out rules and users and opens
 * USERS.DAT before the pass. Where users are to be deleted, deletedCount must be in place before
 * Allocate, because the list gets its room from that count; the tests set it by hand or let
 * SearchInactiveUsers count. The pass then replaces it with the number really deleted.
 */
#include "passes/deletion.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "passes/search.h"
#include "testing/failure.h"
#include "testing/test_board.h"
#include "util/run_end.h"

namespace kora {
namespace {

using namespace testboard;

// Matches the end of the path, so the directory the test board lives in does not matter.
size_t CallsOn(const TestEnv& env, const std::string& op, const std::string& file) {
  size_t n = 0;
  for (const auto& call : env.calls)
    if (call.op == op && call.path.ends_with(file)) ++n;
  return n;
}

// Records are 694 bytes and r is 0-based: record 2 covers bytes 1388 to 2081.
Bytes Record(const Bytes& file, int r) {
  return Bytes(file.begin() + r * 694, file.begin() + (r + 1) * 694);
}

TEST(DeleteInactiveUsersTest, ChangesOnlyTheThreeFieldsAndListsTheUser) {
  Board board;
  board.Rule("", 10);
  UserBytes target;
  // Gives neighbouring bytes different values (11, 48, 85 and so on), so that a stray or shifted
  // write shows in the comparison. The named fields are set afterwards, over the pattern.
  for (size_t i = 0; i < target.b.size(); ++i) target.b[i] = static_cast<uint8_t>(i * 37 + 11);
  target.Handle("sysop jones").RealName("Mary Smith").AwayDays(40).Status(0xF4).UserNumber(0x12345678);
  target.b[461] &= ~0x40;  // no no-deletion flag
  board.Users({UserBytes().AwayDays(5), UserBytes().AwayDays(5), target});
  const Bytes before = ReadFile(board.File("USERS.DAT"));
  board.OpenUsers();
  // Stands in for the search, which this test does not run: room for one entry.
  board.ctx.deletedCount = 1;
  board.Allocate();

  DeleteInactiveUsers(board.ctx);

  Bytes expected = before;
  // The target is the third record. Its status byte and two four-byte fields may change; comparing
  // the whole file catches a write anywhere else, in the other two records as well.
  uint8_t* rec = &expected[2 * 694];
  // Or-ed in, because the status bits the user had (0xF4) must survive the deletion.
  rec[457] |= STATUS_DELETED;
  PutLe(&rec[471], 0, 4);
  PutLe(&rec[478], 0xFFFFFFFFu, 4);
  EXPECT_EQ(ReadFile(board.File("USERS.DAT")), expected);

  ASSERT_EQ(board.ctx.deletedCount, 1);
  ASSERT_EQ(board.ctx.deletionList.size(), 1u);
  const DeletedUser& entry = board.ctx.deletionList[0];
  EXPECT_EQ(entry.realNameCrc, ReferenceNameCrc("MARY SMITH"));
  EXPECT_EQ(entry.handleCrc, ReferenceNameCrc("SYSOP JONES"));
  // The number from before the deletion: the entry has to take it while the record still holds it.
  EXPECT_EQ(entry.userNumber, 0x12345678);
  EXPECT_EQ(entry.recordIndex, 2u);
  EXPECT_EQ(board.display.NotesOf(TranscriptEvent::kPassHeader),
            std::vector<std::string>{"Processing: Deleting inactive users / adjusting voting results"});
  EXPECT_EQ(CallsOn(board.env, "close", "VOTING.DAT"), 1u);
}

TEST(DeleteInactiveUsersTest, FirstMatchingRuleDecidesAndIsAskedOnce) {
  struct Case {
    const char* keys;
    bool deleted;
  };
  for (const Case& c : {Case{"Y", true}, Case{"N", false}}) {
    SCOPED_TRACE(c.keys);
    Board board;
    // This rule does not match Ann. The two after it both do, as 100 days exceed 10 and 20, so a
    // pass that went on after an N would ask a second time.
    board.Rule("%", 1);
    board.Rule("", 10);
    board.Rule("", 20);
    board.Users({UserBytes().Handle("Ann").AwayDays(100)});
    const Bytes before = ReadFile(board.File("USERS.DAT"));
    board.OpenUsers();
    board.ctx.options.confirmDeletions = true;
    board.ctx.deletedCount = 2;  // the search counted both matching rules
    board.Allocate();
    board.input.Type(c.keys);

    DeleteInactiveUsers(board.ctx);

    EXPECT_EQ(board.input.reads, 1);
    EXPECT_EQ(board.ctx.deletionList.size(), c.deleted ? 1u : 0u);
    // The search's count of 2 was one per matching rule; the pass corrects it to the users really
    // deleted.
    EXPECT_EQ(board.ctx.deletedCount, c.deleted ? 1 : 0);
    EXPECT_EQ(ReadFile(board.File("USERS.DAT")) == before, !c.deleted);
  }
}

TEST(DeleteInactiveUsersTest, NamesOfEveryUserWhoStaysAreKept) {
  Board board;
  board.Rule("", 10);
  // Two of the five come to a question. Record 0 is deleted already, record 1 carries the
  // no-deletion flag, and record 4 was away 1 day against a limit of 10.
  board.Users({
      UserBytes().Handle("gone").RealName("Old Gone").AwayDays(90).Status(STATUS_DELETED),
      UserBytes().Handle("keeper").RealName("Keeper K").AwayDays(90).AcFlag(AC_NO_DELETION),
      UserBytes().Handle("declined").RealName("Declined D").AwayDays(90),
      UserBytes().Handle("leaving").RealName("Leaving L").AwayDays(90),
      UserBytes().Handle("recent").RealName("Recent R").AwayDays(1),
  });
  const Bytes before = ReadFile(board.File("USERS.DAT"));
  board.OpenUsers();
  board.ctx.options.confirmDeletions = true;
  SearchInactiveUsers(board.ctx);
  board.Allocate();
  board.input.Type("NY");  // the declined user, then the leaving one

  DeleteInactiveUsers(board.ctx);

  ASSERT_EQ(board.ctx.deletionList.size(), 1u);
  EXPECT_EQ(board.ctx.deletionList[0].recordIndex, 3u);
  const Bytes after = ReadFile(board.File("USERS.DAT"));
  for (int r : {0, 1, 2, 4}) EXPECT_EQ(Record(after, r), Record(before, r)) << "record " << r;

  struct Name {
    const char* upper;
    bool remains;
  };
  // A user deleted before this run does not stay either, so the names of record 0 are expected to
  // be gone like those of record 3. Declining a deletion keeps both the handle and the real name.
  const Name names[] = {{"GONE", false},    {"OLD GONE", false},  {"KEEPER", true},
                        {"KEEPER K", true}, {"DECLINED", true},   {"DECLINED D", true},
                        {"LEAVING", false}, {"LEAVING L", false}, {"RECENT", true},
                        {"RECENT R", true}};
  for (const Name& n : names) {
    SCOPED_TRACE(n.upper);
    EXPECT_EQ(board.ctx.deletionList.IsRemainingName(ReferenceNameCrc(n.upper)), n.remains);
  }
}

TEST(DeleteInactiveUsersTest, ListNeverOutgrowsTheSearchWhenUsersAreAdded) {
  Board board;
  board.Rule("", 10);
  board.Users({UserBytes().Handle("a").AwayDays(50), UserBytes().Handle("b").AwayDays(50)});
  board.OpenUsers();
  board.ctx.options.confirmDeletions = true;
  SearchInactiveUsers(board.ctx);
  ASSERT_EQ(board.ctx.deletedCount, 2);
  // The board adds two more users that match before the deletion pass.
  const Bytes added = UsersFile({UserBytes().Handle("c").AwayDays(50), UserBytes().Handle("d").AwayDays(50)});
  WriteFile(board.File("USERS.DAT"), added, /*append=*/true);
  // Makes room for the two users the search counted, although four in the file match by now.
  board.Allocate();
  // Four answers are ready, so a read count of 2 shows that the questions stopped, not that the
  // keys ran out.
  board.input.Type("YYYY");

  DeleteInactiveUsers(board.ctx);

  EXPECT_EQ(board.ctx.deletedCount, 2);
  EXPECT_EQ(board.ctx.deletionList.size(), 2u);
  EXPECT_EQ(board.input.reads, 2);  // nobody is asked about a user who cannot be listed
  const Bytes after = ReadFile(board.File("USERS.DAT"));
  ASSERT_EQ(after.size(), 4u * 694);
  EXPECT_EQ(Bytes(after.begin() + 2 * 694, after.end()), added);
  // C matches the rule but stays for want of room, so the name must be kept as a remaining one.
  EXPECT_EQ(board.ctx.deletionList.IsRemainingName(ReferenceNameCrc("C")), true);
}

TEST(DeleteInactiveUsersTest, VotingFileIsRequiredEvenWithoutVoteAdjustment) {
  Board board;
  board.Rule("", 10);
  board.Users({UserBytes().AwayDays(50)});
  std::remove(board.File("VOTING.DAT").c_str());
  const Bytes before = ReadFile(board.File("USERS.DAT"));
  board.OpenUsers();
  board.ctx.options.skipVotes = true;
  board.ctx.deletedCount = 1;
  board.Allocate();

  const IoFailure failure = CaughtFailure([&] { DeleteInactiveUsers(board.ctx); });
  EXPECT_EQ(failure.code, 2);
  EXPECT_EQ(failure.boardFile, "VOTING.DAT");
  // VOTING.DAT has to be opened before the first user is changed; otherwise this failure would
  // leave a user deleted in a run that ended early.
  EXPECT_EQ(ReadFile(board.File("USERS.DAT")), before);
  EXPECT_EQ(board.ctx.votingFile, nullptr);
}

TEST(DeleteInactiveUsersTest, VotesComeOffUnlessSkipped) {
  for (bool skipVotes : {false, true}) {
    SCOPED_TRACE(skipVotes ? "/V" : "votes adjusted");
    Board board;
    board.Rule("", 10);
    board.Users({UserBytes().AwayDays(50).Vote(0, 2)});
    Bytes voting(1174, 0);
    voting[0] = 1;
    PutLe(&voting[163], 5, 2);
    // The vote of 2 on question 0 touches two counts: the 5 at byte 163 and the 3 at byte 416,
    // which is 290 plus two steps of 63. Each loses one unless votes are skipped.
    PutLe(&voting[290 + 63 * 2], 3, 2);
    WriteFile(board.File("VOTING.DAT"), voting);
    board.OpenUsers();
    board.ctx.options.skipVotes = skipVotes;
    board.ctx.deletedCount = 1;
    board.Allocate();

    DeleteInactiveUsers(board.ctx);

    const Bytes after = ReadFile(board.File("VOTING.DAT"));
    ASSERT_EQ(after.size(), 1174u);
    EXPECT_EQ(GetLe(&after[163], 2), skipVotes ? 5u : 4u);
    EXPECT_EQ(GetLe(&after[290 + 63 * 2], 2), skipVotes ? 3u : 2u);
    if (skipVotes) {
      EXPECT_EQ(CallsOn(board.env, "read", "VOTING.DAT"), 0u);
    }
    // The user's own vote bytes stay in the deleted record.
    EXPECT_EQ(ReadFile(board.File("USERS.DAT"))[664], 2);
  }
}

TEST(DeleteInactiveUsersTest, EmptyUserFileStillOpensAndClosesVotingFile) {
  Board board;
  board.Rule("", 1);
  board.OpenUsers();
  board.Allocate();

  DeleteInactiveUsers(board.ctx);

  EXPECT_EQ(board.ctx.deletedCount, 0);
  // Opening and closing do not depend on there being a record to walk, so each happens once here
  // too.
  EXPECT_EQ(CallsOn(board.env, "open", "VOTING.DAT"), 1u);
  EXPECT_EQ(CallsOn(board.env, "close", "VOTING.DAT"), 1u);
  EXPECT_TRUE(board.display.NotesOf(TranscriptEvent::kProgress).empty());
}

}  // namespace
}  // namespace kora
