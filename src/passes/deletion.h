// The deletion pass: the only pass that changes USERS.DAT.
//
// A deleted user's record stays in the file: it gains the deleted bit, its
// user number becomes 0 and its delete marker all ones; nothing else of it
// changes. Each deletion appends one entry to the deletion list, which the
// repair passes match against afterwards.
#pragma once

#include <cstdint>

#include "passes/run_context.h"

namespace kora {

// The pass: VOTING.DAT is opened first (it must exist even with /V) and
// closed at the end; deletedCount ends as the number of users deleted.
// Collects the name checksums of every user who stays.
void DeleteInactiveUsers(RunContext& ctx);

// Tries the rules, in table order, on the current user record r (which has
// passed IsDeletionCandidate). The first rule that matches decides: the user
// is asked about (with /C, unless ctx.earlierAnswers holds the answer) and
// deleted, or kept; no later rule is tried.
// A user found when the list is already full is kept, untouched, for the
// next run.
void DeleteUserByRules(RunContext& ctx, int32_t r);

// The name checksums of every user who stays, as the pass collects them, for
// a run that did not delete them in this process (finishing a stopped run):
// reads the open user file from the start, up to the first record that
// cannot be read.
void NoteRemainingUsers(RunContext& ctx);

}  // namespace kora
