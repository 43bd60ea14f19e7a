#include "passes/warning_choice.h"

#include <algorithm>
#include <limits>

#include "passes/search.h"

namespace kora {

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;

// The run context as a run starting at `start` would find it, for the length
// of a scope: the candidate test and the rules then answer for that run.
class RunAt {
 public:
  RunAt(RunContext& ctx, UnixTime start)
      : ctx_(ctx), start_(ctx.runStartTime), deletedCount_(ctx.deletedCount) {
    ctx_.runStartTime = start;
    ctx_.deletedCount = 0;
  }
  ~RunAt() {
    ctx_.runStartTime = start_;
    ctx_.deletedCount = deletedCount_;
  }
  RunAt(const RunAt&) = delete;
  RunAt& operator=(const RunAt&) = delete;

 private:
  RunContext& ctx_;
  UnixTime start_;
  uint16_t deletedCount_;
};

UnixTime ClampTime(int64_t t) {
  return static_cast<UnixTime>(
      std::clamp<int64_t>(t, std::numeric_limits<UnixTime>::min(), std::numeric_limits<UnixTime>::max()));
}

}  // namespace

std::optional<UserToWarn> ChooseWarning(RunContext& ctx, int32_t r, uint16_t warnDays) {
  // Mail needs a receiver: an account without a handle cannot be written to.
  if (warnDays == 0 || ctx.user.handle().empty()) return std::nullopt;
  const UnixTime start = ctx.runStartTime;
  const UnixTime horizon = ClampTime(int64_t{start} + warnDays * SECONDS_PER_DAY);

  // One look at the rules, as a run at the horizon sees them. A rule that
  // selects the user then does so from one second past its days on; the
  // earliest such moment is the deletion, and of the rules that select the
  // user at that moment the first in table order decides.
  std::optional<int> rule;
  int64_t earliest = 0;
  {
    RunAt run(ctx, horizon);
    if (!IsDeletionCandidate(ctx)) return std::nullopt;
    for (int j = 0; j < RuleCount(ctx); ++j) {
      const PurgeRule& candidate = ctx.rules.rules[j];
      if (!RuleMatches(ctx, candidate)) continue;
      const int64_t from = int64_t{ctx.user.lastOnTime()} + candidate.inactiveDays * SECONDS_PER_DAY + 1;
      if (!rule || from < earliest) {
        rule = j;
        earliest = from;
      }
    }
  }
  // Selected already at this run's start: this run deleted the user, or kept
  // the user on its own terms (a refused confirmation, a full list).
  if (!rule || earliest <= start) return std::nullopt;

  UserToWarn warn;
  warn.recordIndex = r;
  warn.handle = ctx.user.handle();
  warn.realName = ctx.user.realName();
  warn.lastOnTime = ctx.user.lastOnTime();
  warn.deletionTime = earliest;
  warn.rule = *rule;
  warn.ruleDays = ctx.rules.rules[*rule].inactiveDays;
  return warn;
}

std::vector<UserToWarn> FindUsersToWarn(RunContext& ctx, uint16_t warnDays) {
  std::vector<UserToWarn> out;
  const int32_t n = ctx.users.RecordCount();
  for (int32_t r = 0; r < n; ++r) {
    if (!ctx.users.Read(r, ctx.user)) break;
    if (std::optional<UserToWarn> warn = ChooseWarning(ctx, r, warnDays)) out.push_back(std::move(*warn));
  }
  return out;
}

}  // namespace kora
