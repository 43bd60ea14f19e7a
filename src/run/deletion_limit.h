// The safety limit /L:<n> for unattended runs: a run that would delete more
// than n users deletes nobody and changes no file; it says how many it would
// have deleted and by which rules, and ends with its own exit code.
#pragma once

#include <string>
#include <vector>

#include "passes/run_context.h"

namespace kora {

// Clear of 1 (usage), of the DOS error numbers a run ends with (2 to 203),
// of 255 (Ctrl-C) and of the 128 + signal codes a shell reports.
constexpr int EXIT_DELETION_LIMIT = 250;

// When ctx.options has a limit: counts the deletions on `env` (the board as
// it is, before any change) and, when they are above the limit, shows that on
// the console and returns the sysop's lines (how many, and by which rules);
// the run must then end with EXIT_DELETION_LIMIT. Empty when the run may go
// on. `ctx` gives the settings only; it is not changed.
std::vector<std::string> CheckDeletionLimit(Env& env, const RunContext& ctx);

}  // namespace kora
