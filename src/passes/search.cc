/*
 * Counts the pairs of user and matching rule in one walk over the user file, and holds the tests
 * for a rule and for a candidate. Both tests look at ctx.user, which ReadNextUser fills, so a
 * record must be read first. The user file must be open and runStartTime set before the walk.
 */
#include "passes/search.h"

#include <algorithm>

#include "board/conference.h"
#include "board/record_file.h"
#include "conditions/condition.h"
#include "console/screens.h"
#include "passes/progress.h"

namespace kora {

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;

// The clock and the conference table are handed over as callbacks, so a condition that asks for
// neither costs no clock call and no file read.
bool ConditionHolds(RunContext& ctx, const Text& condition) {
  ConditionContext cc;
  cc.user = &ctx.user;
  cc.minRatioPercent = ctx.config.minRatioTable();
  cc.now = [&ctx] { return ctx.env.LocalNow(); };
  cc.loadConferences = [&ctx](ConferenceTable& table) {
    LoadConferenceTable(ctx.env, ctx.config, table);
  };
  return EvaluateCondition(cc, condition);
}

}  // namespace

int RuleCount(const RunContext& ctx) {
  return std::min<int>(ctx.rules.ruleCount, MAX_PURGE_RULES);
}

bool ReadNextUser(RunContext& ctx, int32_t r) {
  if (!ctx.users.Holds(r)) return false;
  ShowProgressOf(ctx.console, r + 1, ctx.users);
  return ctx.users.Read(r, ctx.user);
}

bool RuleMatches(RunContext& ctx, const PurgeRule& rule) {
  if (rule.inactiveDays == 0) return false;
  // 65535 days are 5,662,224,000 seconds, more than 32 bits hold, so the product is formed in 64
  // bits.
  const int64_t limit = int64_t{rule.inactiveDays} * SECONDS_PER_DAY;
  if (!ConditionHolds(ctx, rule.condition)) return false;
  // A last call later than the run's start gives a negative span, which no limit lets through.
  const int64_t away = int64_t{ctx.runStartTime} - int64_t{ctx.user.lastOnTime()};
  return away > limit;
}

bool IsDeletionCandidate(RunContext& ctx) {
  const uint8_t status = ctx.user.statusFlags();
  return ctx.deletedCount < MAX_DELETED_USERS && (status & STATUS_DELETED) == 0 &&
         (ctx.options.overrideNoDeletion || !ctx.user.acFlag(AC_NO_DELETION)) &&
         (ctx.options.overrideLockedOut || (status & STATUS_LOCKED_OUT) == 0);
}

void SearchInactiveUsers(RunContext& ctx) {
  ShowPassHeader(ctx.console, "|03Processing: |11Searching for inactive users");
  // The search only counts, so its reads may come from a read-ahead window;
  // the deletion pass after it reads every record from the file again.
  struct ReadAhead {
    RecordFile& file;
    explicit ReadAhead(RecordFile& f) : file(f) { file.SetReadAhead(READ_AHEAD_BYTES); }
    // The destructor ends the read-ahead on every way out, a thrown failure included, because the
    // deletion pass goes on with the same file object.
    ~ReadAhead() { file.SetReadAhead(0); }
  } readAhead(ctx.users.file());
  const int32_t n = ctx.users.RecordCount();
  for (int32_t r = 0; r < n; ++r) {
    if (!ReadNextUser(ctx, r)) break;
    // Tested once per user, so the count can pass the cap within one user's rules. The walk skips
    // and does not stop, which lets the progress run to its end.
    if (ctx.deletedCount >= MAX_DELETED_USERS || (ctx.user.statusFlags() & STATUS_DELETED)) continue;
    // Every matching rule counts: the list must hold whichever one the
    // deletion pass meets first.
    for (int j = 0; j < RuleCount(ctx); ++j) {
      if (RuleMatches(ctx, ctx.rules.rules[j])) ++ctx.deletedCount;
    }
  }
}

}  // namespace kora
