#include "passes/deletion.h"

#include <stdexcept>

#include "board/record_file.h"
#include "board/voting.h"
#include "console/screens.h"
#include "passes/confirm.h"
#include "passes/search.h"
#include "passes/votes.h"
#include "util/name_crc.h"

namespace kora {

namespace {

constexpr const char* WHERE = "DeleteInactiveUsers";

// Holds VOTING.DAT in the run context for the length of the pass.
class VotingFileInUse {
 public:
  VotingFileInUse(RunContext& ctx, RecordFile& file) : ctx_(ctx) { ctx_.votingFile = &file; }
  ~VotingFileInUse() { ctx_.votingFile = nullptr; }
  VotingFileInUse(const VotingFileInUse&) = delete;
  VotingFileInUse& operator=(const VotingFileInUse&) = delete;

 private:
  RunContext& ctx_;
};

void NoteRemainingUser(RunContext& ctx) {
  if (ctx.user.statusFlags() & STATUS_DELETED) return;
  ctx.deletionList.AddRemainingName(NameCrc(UpperCase(ctx.user.realName())));
  ctx.deletionList.AddRemainingName(NameCrc(UpperCase(ctx.user.handle())));
}

// The answer about user record r: the one a stopped run got, when it did.
bool Confirmed(RunContext& ctx, int32_t r) {
  auto earlier = ctx.earlierAnswers.find(r);
  return earlier != ctx.earlierAnswers.end() ? earlier->second : ConfirmDeletion(ctx);
}

}  // namespace

void DeleteInactiveUsers(RunContext& ctx) {
  ShowBanner(ctx.console);
  ShowPassHeader(ctx.console, "|03Processing: |11Deleting inactive users / adjusting voting results");

  RecordFile voting(ctx.env, "VOTING.DAT", VOTING_RECORD_SIZE);
  voting.Open(ctx.config.drives, ctx.config.dataPath() + "VOTING.DAT", DEFAULT_OPEN_MODE, WHERE);
  VotingFileInUse inUse(ctx, voting);

  ctx.deletedCount = 0;
  const int32_t n = ctx.users.RecordCount();
  for (int32_t r = 0; r < n; ++r) {
    if (!ReadNextUser(ctx, r)) break;
    if (IsDeletionCandidate(ctx)) DeleteUserByRules(ctx, r);
    NoteRemainingUser(ctx);
  }

  voting.CloseChecked(WHERE);
}

void NoteRemainingUsers(RunContext& ctx) {
  for (int32_t r = 0; ctx.users.Holds(r); ++r) {
    if (!ctx.users.Read(r, ctx.user)) break;
    NoteRemainingUser(ctx);
  }
}

void DeleteUserByRules(RunContext& ctx, int32_t r) {
  for (int j = 0; j < RuleCount(ctx); ++j) {
    if (!RuleMatches(ctx, ctx.rules.rules[j])) continue;
    // The list was sized by the search; a user who came to match since then
    // (the board may be online) waits for the next run rather than overflow it.
    if (ctx.deletionList.size() >= ctx.deletionList.capacity()) return;
    if (!Confirmed(ctx, r)) {
      if (ctx.observer) ctx.observer->UserKept(ctx, r);
      return;
    }

    DeletedUser entry;
    entry.realNameCrc = NameCrc(UpperCase(ctx.user.realName()));
    entry.handleCrc = NameCrc(UpperCase(ctx.user.handle()));
    entry.userNumber = ctx.user.userNumber();  // before the deletion clears it
    entry.recordIndex = static_cast<uint32_t>(r);
    if (!ctx.deletionList.Append(entry)) return;
    ++ctx.deletedCount;

    ctx.user.MarkDeleted();
    if (ctx.observer) ctx.observer->UserDeleted(ctx, entry, j);
    if (!ctx.options.skipVotes) {
      if (ctx.votingFile == nullptr) throw std::logic_error("votes adjusted outside the deletion pass");
      AdjustVotes(ctx, *ctx.votingFile);
      if (ctx.observer) ctx.observer->VotesAdjusted(ctx, entry);
    }
    ctx.users.Write(r, ctx.user);
    return;
  }
}

}  // namespace kora
