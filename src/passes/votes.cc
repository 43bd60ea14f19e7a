/*
 * For a question with a usable vote, the pass lowers both counts in a copy of the record and
 * writes that whole copy back at the same index, so the bytes outside the counts go back as they
 * were read.
 */
#include "passes/votes.h"

#include <algorithm>

#include "board/record_file.h"
#include "board/voting.h"

namespace kora {

namespace {

constexpr const char* WHERE = "AdjustVotes";

// One vote off a count; a count already at 0 stays 0. True when it changed.
bool TakeOne(uint16_t& count) {
  if (count == 0) return false;
  --count;
  return true;
}

}  // namespace

void AdjustVotes(RunContext& ctx, RecordFile& voting) {
  const int32_t questions = std::min<int32_t>(voting.RecordCount(WHERE), VOTE_QUESTIONS);
  VotingRecord record;
  for (int32_t t = 0; t < questions; ++t) {
    const uint8_t vote = ctx.user.vote(t);
    if (vote == 0 || vote > VOTE_MAX_ANSWER) continue;
    voting.Seek(t, WHERE);
    voting.ReadFull(record.bytes.data(), 1, WHERE);
    if (!record.questionInUse()) continue;

    uint16_t total = record.totalVotes();
    uint16_t answer = record.answerCount(vote);
    const bool totalChanged = TakeOne(total);
    const bool answerChanged = TakeOne(answer);
    if (!totalChanged && !answerChanged) continue;
    record.setTotalVotes(total);
    record.setAnswerCount(vote, answer);
    // Reading moved the position past record t; without this second seek the write would land on
    // question t + 1.
    voting.Seek(t, WHERE);
    voting.WriteFull(record.bytes.data(), 1, WHERE);
  }
}

}  // namespace kora
