// Taking a deleted user's votes off the voting booth's counts.
//
// VOTING.DAT holds one 1174-byte record per question (layout in
// board/voting.h); the user record holds the chosen answer per question for
// questions 0..29 (0 = no vote). For each question the user voted on, the
// question's total and the chosen answer's count go down by one.
#pragma once

#include "passes/run_context.h"

namespace kora {

class RecordFile;

// Works on the current user record and VOTING.DAT open in `voting`. Only
// records that change are written. Left alone: a count already at 0 (it does
// not wrap), a vote above the 14 answers a record has room for, and questions
// from record 30 on, which have no vote byte in the user record.
void AdjustVotes(RunContext& ctx, RecordFile& voting);

}  // namespace kora
