#include "passes/base_notes.h"

#include "passes/run_context.h"

namespace kora {

void TellOfBaseFiles(RunContext& ctx, const BaseOpenNotes& notes) {
  if (ctx.console.ShowsScreen() && ctx.noteSysop) {
    for (const std::string& path : notes.created) ctx.noteSysop("created " + path);
  }
  if (notes.duplicateSets.empty()) return;
  // A base opened twice in one run (a Squish e-mail area) is told of once.
  for (const Text& told : ctx.basesWithTwoSets) {
    if (told == notes.basePath) return;
  }
  ctx.basesWithTwoSets.push_back(notes.basePath);
  if (ctx.warnSysop) ctx.warnSysop(notes.duplicateSets);
}

}  // namespace kora
