/*
 * Runs AdjustVotes on a small VOTING.DAT and compares the file afterwards with what a table of
 * questions predicts. The table drives both sides: it fills the records and votes before the call,
 * and patches the expected bytes after it. Writes are taken from the environment's call log, since
 * the bytes alone cannot show that an unchanged record was left unwritten.
 */
#include "passes/votes.h"

#include <gtest/gtest.h>

#include <set>

#include "board/record_file.h"
#include "testing/test_board.h"

namespace kora {
namespace {

using namespace testboard;

constexpr size_t QUESTION = 1174;

// Vote 1 gives 290 + 63 = 353 and vote 14 gives 290 + 882 = 1172, so the last count takes the
// final two bytes of the 1174-byte record.
size_t AnswerOffset(int vote) { return 290 + 63 * static_cast<size_t>(vote); }

// The records of VOTING.DAT that AdjustVotes wrote, by the position of each write.
std::set<int64_t> WrittenRecords(const TestEnv& env) {
  std::set<int64_t> written;
  int64_t position = -1;
  for (const auto& call : env.calls) {
    if (!call.path.ends_with("VOTING.DAT")) continue;
    // A write is charged to the latest seek on the file: position 3522 is 3522 / 1174 = record 3.
    if (call.op == "seek") position = call.a;
    if (call.op == "write") written.insert(position / static_cast<int64_t>(QUESTION));
  }
  return written;
}

struct Question {
  const char* name;
  int record;
  bool inUse;
  uint8_t vote;
  uint16_t total;
  uint16_t count;  // of the answer voted for (or of answer 1 when the vote is 0 or too large)
  uint16_t totalAfter;
  uint16_t countAfter;
  bool written;
};

TEST(AdjustVotesTest, TakesEachVoteOffItsQuestion) {
  const Question questions[] = {
      {"vote 1 (count at 353)", 0, true, 1, 10, 4, 9, 3, true},
      {"no vote", 1, true, 0, 10, 4, 10, 4, false},
      {"question not in use", 2, false, 3, 10, 4, 10, 4, false},
      {"vote 14 (count at 1172)", 3, true, 14, 7, 7, 6, 6, true},
      {"vote above 14 is left alone", 4, true, 15, 10, 4, 10, 4, false},
      {"counts already 0 stay 0", 5, true, 2, 0, 0, 0, 0, false},
      {"total left, answer count 0", 6, true, 2, 5, 0, 4, 0, true},
      {"record 30 has no vote byte", 30, true, 0, 10, 4, 10, 4, false},
  };
  Board board;
  Bytes voting(31 * QUESTION);
  // A varied pattern fills the fields the table does not set, so a write that strays into them
  // shows in the full comparison.
  for (size_t i = 0; i < voting.size(); ++i) voting[i] = static_cast<uint8_t>(i * 13 + 5);
  UserBytes user;
  for (const Question& q : questions) {
    uint8_t* rec = &voting[q.record * QUESTION];
    rec[0] = q.inUse ? 1 : 0;
    PutLe(&rec[163], q.total, 2);
    // Votes 0 and 15 have no count of their own; answer 1 stands in, and its count must stay as it
    // was.
    const int answer = q.vote >= 1 && q.vote <= 14 ? q.vote : 1;
    PutLe(&rec[AnswerOffset(answer)], q.count, 2);
    if (q.record < 30) user.Vote(q.record, q.vote);
  }
  WriteFile(board.File("VOTING.DAT"), voting);
  board.ctx.user.bytes = user.b;
  RecordFile file(board.env, "VOTING.DAT", QUESTION);
  file.Open(board.File("VOTING.DAT"), 2, "test");

  AdjustVotes(board.ctx, file);

  const Bytes after = ReadFile(board.File("VOTING.DAT"));
  ASSERT_EQ(after.size(), voting.size());
  const std::set<int64_t> written = WrittenRecords(board.env);
  // Built from the bytes before the call, with just the listed totals and counts replaced.
  Bytes expected = voting;
  for (const Question& q : questions) {
    SCOPED_TRACE(q.name);
    const uint8_t* rec = &after[q.record * QUESTION];
    const int answer = q.vote >= 1 && q.vote <= 14 ? q.vote : 1;
    EXPECT_EQ(GetLe(&rec[163], 2), q.totalAfter);
    EXPECT_EQ(GetLe(&rec[AnswerOffset(answer)], 2), q.countAfter);
    EXPECT_EQ(written.count(q.record), q.written ? 1u : 0u);
    PutLe(&expected[q.record * QUESTION + 163], q.totalAfter, 2);
    PutLe(&expected[q.record * QUESTION + AnswerOffset(answer)], q.countAfter, 2);
  }
  // Nothing else of the file changes, and nothing is written for other questions.
  EXPECT_EQ(after, expected);
  EXPECT_EQ(written, (std::set<int64_t>{0, 3, 6}));
  // The user record keeps its votes.
  EXPECT_EQ(board.ctx.user.vote(0), 1);
}

// The user has votes for questions 0 and 1, but with no records in the file the loop bound is 0
// and neither vote is looked at.
TEST(AdjustVotesTest, EmptyVotingFileIsNeitherReadNorWritten) {
  Board board;
  board.ctx.user.bytes = UserBytes().Vote(0, 1).Vote(1, 2).b;
  RecordFile file(board.env, "VOTING.DAT", QUESTION);
  file.Open(board.File("VOTING.DAT"), 2, "test");

  AdjustVotes(board.ctx, file);

  for (const auto& call : board.env.calls) {
    EXPECT_NE(call.op, "read");
    EXPECT_NE(call.op, "write");
  }
}

}  // namespace
}  // namespace kora
