// The candidate search and the two tests the deletion pass shares with it.
//
// The search sizes the deletion list: it counts every pair of a user (not
// already deleted) and a rule that selects the user, with no protections and
// no confirmation, so its count is never below what the deletion pass deletes.
#pragma once

#include "passes/run_context.h"

namespace kora {

// Whether the rule selects the current user record: nonzero days, its
// condition holds, and the user has been away longer than the days allow.
// Both sides of the comparison are 64-bit, so neither a long limit nor an
// odd lastOnTime wraps.
bool RuleMatches(RunContext& ctx, const PurgeRule& rule);

// Whether the current user may be deleted at all: the list is not at its cap,
// the record is not deleted, and neither the no-deletion flag nor the lock-out
// protects it (unless /OD or /OL lifts that protection).
bool IsDeletionCandidate(RunContext& ctx);

// The pass: adds the number of matching pairs to deletedCount.
void SearchInactiveUsers(RunContext& ctx);

// The rules of the table, never more than it holds.
int RuleCount(const RunContext& ctx);

// One step of a walk over USERS.DAT: shows the progress of record r against
// the record count and reads record r into the current user record. False
// when the file has become too short to hold record r, which ends the walk:
// the records left are gone.
bool ReadNextUser(RunContext& ctx, int32_t r);

}  // namespace kora
