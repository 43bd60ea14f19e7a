/*
 * Walks USERS.DAT and counts, per rule, the users who pass the deletion tests, without writing. It
 * uses ctx as working space: ctx.user, runStartTime and deletedCount are overwritten, and the file
 * is closed on return.
 */
#include "passes/deletion_forecast.h"

#include "board/record_file.h"
#include "passes/search.h"
#include "platform/now.h"

namespace kora {

DeletionForecast ForecastDeletions(RunContext& ctx) {
  DeletionForecast forecast;
  forecast.byRule.assign(static_cast<size_t>(RuleCount(ctx)), 0);
  ctx.users.Open(ctx.config);
  ctx.runStartTime = UnixNow(ctx.env);
  ctx.deletedCount = 0;
  ctx.users.file().SetReadAhead(READ_AHEAD_BYTES);
  const int32_t n = ctx.users.RecordCount();
  for (int32_t r = 0; r < n; ++r) {
    if (!ctx.users.Read(r, ctx.user)) break;
    // deletedCount stands for the list's length, as in the deletion pass.
    if (!IsDeletionCandidate(ctx)) continue;
    for (int j = 0; j < RuleCount(ctx); ++j) {
      if (!RuleMatches(ctx, ctx.rules.rules[j])) continue;
      ++forecast.byRule[static_cast<size_t>(j)];
      ++ctx.deletedCount;
      // The first matching rule takes the user, so byRule adds up to deletedCount.
      break;
    }
  }
  ctx.users.file().SetReadAhead(0);
  ctx.users.Close();
  forecast.users = ctx.deletedCount;
  return forecast;
}

}  // namespace kora
