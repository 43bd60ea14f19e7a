// Finishing the run of a journal whose state is still "running".
//
// The deletion and vote entries tell exactly how far the run got: the last
// write the journal announced is done if the board does not show it yet; a
// user whose deletion was under way gets the votes the journal does not show
// as taken off (those of later questions) and the record it announced; then
// the repair passes run, with that run's switches, for every user the
// journal lists. The repairs give the same result when repeated, the vote
// adjustment would not: it is never repeated for a question.
#pragma once

#include "journal/journal_format.h"
#include "journal/run_report.h"
#include "passes/run_context.h"

namespace kora {

// Works through ctx.env with the user file closed; leaves it closed.
// Returns the number of users the interrupted run deleted.
size_t FinishInterruptedRun(RunContext& ctx, const ParsedJournal& journal, RunReport& report);

}  // namespace kora
