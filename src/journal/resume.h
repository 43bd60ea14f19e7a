// What the journal of a stopped run (state still "running") tells of it, for
// the run's owner that finishes it (run/session.cc).
//
// The finishing takes the stopped run up again where its journal shows it
// got to, with that run's switches and start: the change announced last made
// whole, then the passes from the one that was stopped, followed through the
// journal (replay_env.h) up to the last entry it holds. A run stopped before
// its deletion pass ended is taken up from its search (which changes nothing:
// the deletion pass needs its count); once the deletion pass has ended, the
// passes that ended are not run again, and the deletion list comes from the
// journal.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "journal/run_report.h"
#include "platform/env.h"

namespace kora {

// The places of the stopped run's deleted-user entries, in journal order.
std::vector<size_t> DeletedUserEntries(const ParsedJournal& journal);

// Makes the change the journal announced last whole where it did not reach
// the board (a write not made, or made in part; a file not created yet); when
// the journal ends with writes announced together, each of them, in order
// (any of them may be made, not made or made in part). With `countJamMark`,
// when that write marked a JAM message deleted, the base's counters are
// brought up to date too: a pass followed again makes them itself. Works
// through `env`.
void CompleteLastChange(Env& env, const ParsedJournal& journal, bool countJamMark);

// Where the finishing takes the stopped run up.
struct TakeUp {
  size_t from = 0;             // the first entry followed (the entries' size: none)
  bool deletionEnded = false;  // the deletion pass had ended
  std::vector<uint8_t> ended;  // the passes (RunPass numbers) that had ended
  size_t lastChange = SIZE_MAX;  // the last write or create (SIZE_MAX: none)
  bool Ended(uint8_t pass) const;
};
TakeUp WhereToTakeUp(const ParsedJournal& journal);

// The answers the stopped run got at the /C prompt, by user record: yes for
// the users it deleted, no for those it kept.
std::unordered_map<int32_t, bool> EarlierAnswers(const ParsedJournal& journal);

// The report's line of a user the stopped run deleted (a deleted-user entry).
ReportedUser FinishedUser(const JournalEntry& deleted);

}  // namespace kora
