// Undoing the last run from its journal.
//
// The writes are taken back in reverse order, into a message base's control
// file under the lock of its first byte as the passes write it: where a file
// still holds what the run wrote, the bytes it replaced go back and a file
// the run made longer is cut back to its length before; where another
// program has changed those bytes since (or holds the base's lock), they are
// left alone and reported, and so is everything earlier the run wrote there.
// A file the run created stays, emptied (the program removes no file); one
// it replaced gets its previous content back. The journal is marked as being
// undone before the first change and undone at the end (not when a base was
// locked: that part can still be done), so a second undo changes nothing;
// one that stopped on the way is taken up again (by /U or by the next run)
// where it stopped, as bytes already given back count as such.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "journal/journal_format.h"
#include "journal/journal_writer.h"
#include "passes/run_context.h"

namespace kora {

struct UndoResult {
  size_t restored = 0;     // writes taken back
  size_t unchanged = 0;    // writes whose bytes were already as before
  size_t leftAlone = 0;    // writes whose bytes another program changed since
  std::vector<Text> lines;  // what the closing screen said, without colour codes
};

// The record of a board file at `offset` in the sysop's terms: "record 2
// (user 3, Digital Buoy)" for USERS.DAT and the selection files, whose
// records belong to users (`handles` by record number and by user number,
// from the journal's deleted users); "record 5" for other record files;
// "offset 1388" in a message base, whose records have no fixed size.
struct JournalUsers {
  std::map<int32_t, std::pair<int32_t, Text>> byRecord;  // record -> user number, handle
  std::map<int32_t, Text> byNumber;                      // user number -> handle
};
Text RecordAt(const std::string& path, int64_t offset, const JournalUsers& users);

// Works through ctx.env; `writer`, when given, marks the journal undone.
UndoResult UndoLastRun(RunContext& ctx, const std::optional<ParsedJournal>& journal,
                       JournalWriter* writer, const std::string& journalPath);

}  // namespace kora
