// What the journal of a stopped run (state still "running") tells of it, for
// the run's owner that finishes it (run/session.cc).
//
// The deletion and vote entries tell exactly how far the run got: the last
// write the journal announced is done if the board does not show it yet; a
// user whose deletion was under way gets the votes the journal does not show
// as taken off (those of later questions) and the record it announced; then
// the repair passes run, with that run's switches, for every user the
// journal lists. The repairs give the same result when repeated, the vote
// adjustment would not: it is never repeated for a question.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "board/user_record.h"
#include "journal/journal_format.h"
#include "journal/run_report.h"
#include "platform/env.h"

namespace kora {

// The places of the stopped run's deleted-user entries, in journal order.
std::vector<size_t> DeletedUserEntries(const ParsedJournal& journal);

// Makes the write the journal announced last whole where it did not reach
// the file, and, when that write marked a JAM message deleted, brings the
// base's counters up to date. Works through `env`.
void CompleteLastWrite(Env& env, const ParsedJournal& journal);

// The deletion of entry `at` (the last deleted user), when the journal shows
// no write of its user record to `usersPath` (a NormalPath) after it.
struct UnfinishedDeletion {
  int32_t recordIndex = 0;
  UserRecord record;       // as the deletion was to write it
  bool votesDone = false;  // taken off already, or the run had /V
};
std::optional<UnfinishedDeletion> FindUnfinishedDeletion(const ParsedJournal& journal, size_t at,
                                                         const std::string& usersPath, bool skipVotes);

// Clears in `user` the votes of the questions whose VOTING.DAT record (at
// `votingPath`, a NormalPath) the journal shows written after entry `at`, and
// of every question before them: those are taken off already.
void ClearVotesTakenOff(const ParsedJournal& journal, size_t at, const std::string& votingPath,
                        UserRecord& user);

// The report's line of a user the stopped run deleted (a deleted-user entry).
ReportedUser FinishedUser(const JournalEntry& deleted);

}  // namespace kora
