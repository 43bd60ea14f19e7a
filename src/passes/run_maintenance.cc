#include "passes/run_maintenance.h"

#include "console/screens.h"
#include "passes/deletion.h"
#include "passes/email_purge.h"
#include "passes/index_repair.h"
#include "passes/owner_cleanup.h"
#include "passes/run_context.h"
#include "passes/search.h"
#include "passes/selection_repair.h"
#include "passes/warnings.h"
#include "platform/now.h"

namespace kora {

namespace {

// Runs one pass between the observer's two calls.
template <typename Pass>
void Observed(RunContext& ctx, RunPass pass, Pass run) {
  if (ctx.observer) ctx.observer->PassBegins(pass);
  run();
  if (ctx.observer) ctx.observer->PassEnds(pass);
}

void RunPasses(RunContext& ctx, bool resumed) {
  ShowBanner(ctx.console);
  ctx.users.Open(ctx.config);
  ctx.deletedCount = 0;
  // One moment for the whole run: a run past midnight still measures every
  // user against the same start.
  if (!resumed) ctx.runStartTime = UnixNow(ctx.env);

  Observed(ctx, RunPass::kSearch, [&] { SearchInactiveUsers(ctx); });
  ctx.deletionList.Allocate(ctx.deletedCount);
  Observed(ctx, RunPass::kDeletion, [&] { DeleteInactiveUsers(ctx); });

  RunRepairPasses(ctx);

  ShowBanner(ctx.console);
  ctx.deletionList.Release();
  ctx.users.Close();
}

}  // namespace

void RunMaintenance(RunContext& ctx) { RunPasses(ctx, false); }

void ResumeMaintenance(RunContext& ctx) { RunPasses(ctx, true); }

void RunRepairPasses(RunContext& ctx, const std::function<bool(RunPass)>& ended) {
  auto due = [&](RunPass p) { return !ended || !ended(p); };
  // In this order; they read the deletion list only.
  if (due(RunPass::kIndexes)) Observed(ctx, RunPass::kIndexes, [&] { RepairUserIndexes(ctx); });
  if (due(RunPass::kMacros)) Observed(ctx, RunPass::kMacros, [&] { FixUserMacros(ctx); });
  if (!ctx.options.skipEmail && due(RunPass::kEmail)) Observed(ctx, RunPass::kEmail, [&] { PurgeEmail(ctx); });
  if (!ctx.options.skipShortMessages && due(RunPass::kShortMessages)) {
    Observed(ctx, RunPass::kShortMessages, [&] { FixShortMessages(ctx); });
  }
  if (!ctx.options.skipSelections && due(RunPass::kSelections)) {
    Observed(ctx, RunPass::kSelections, [&] { RepairSelections(ctx); });
  }
  // After the purge: a user deleted tonight is not warned.
  if (ctx.options.warnDays != 0 && due(RunPass::kWarnings)) {
    Observed(ctx, RunPass::kWarnings, [&] { WarnUsers(ctx); });
  }
}

}  // namespace kora
