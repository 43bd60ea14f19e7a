// The run's switches, as the command line sets them (run/command_line.h
// fills them in); the passes, the journal and the run's owner read them.
#pragma once

#include <cstdint>
#include <optional>

#include "util/text.h"

namespace kora {

struct RunOptions {
  bool confirmDeletions = false;    // /C
  bool skipEmail = false;           // /E
  bool skipSelections = false;      // /M
  bool skipVotes = false;           // /V
  bool skipShortMessages = false;   // /S
  bool overrideNoDeletion = false;  // /OD
  bool overrideLockedOut = false;   // /OL
  bool preview = false;             // /N: run every pass, change nothing
  bool undo = false;                // /U: restore what the last run changed
  bool listAfterScreen = false;     // /T: the report on a terminal after the screen, as /N does
  Text reportFile;                  // /R:<file>, as given (its letters kept)
  std::optional<int32_t> deletionLimit;  // /L:<n>: the most users a run may delete
  uint16_t warnDays = 0;            // /W:<days>: warn who a run within that many days deletes; 0 none
};

}  // namespace kora
