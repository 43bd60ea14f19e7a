// The warnings pass (/W:<days>), after the repairs: one private message in
// the e-mail base (the area of MAREAS.DAT record 0, JAM or Squish) to each
// user that a run within the next <days> days would delete, unless a KORA
// message to that user, not marked deleted, is dated after the user's last
// call. So a user is warned once per absence: a call starts a new one. The
// base itself remembers it, so nothing else needs keeping, and a warning that
// an undo or the user's own reading deleted no longer counts.
//
// Every write goes through ctx.env, so a journal or a preview below it sees
// each one; the observer hears of each append before its first byte and of
// every user's outcome.
#pragma once

#include <vector>

#include "msgbase/jam_append.h"
#include "msgbase/squish_append.h"
#include "passes/run_context.h"
#include "passes/warning_choice.h"
#include "passes/warning_text.h"

namespace kora {

enum class WarningResult {
  kWritten,
  kAlreadyWarned,  // a warning dated after the last call is in the base
  kLockBusy,       // the base lock could not be had: written on a later run
  kRefused,        // the base is not as an append needs it (see reason)
  kNoBase,         // the e-mail area is of neither kind
};

// "written", "warned before", ...: the report's word.
const char* WarningResultText(WarningResult result);

// The append the observer is told of, before it writes.
struct WarningAppend {
  const UserToWarn& user;
  bool jam;
  const std::string& controlHostPath;  // P.JHR or P.SQD
  JamAppended jamPlace;                // for jam
  SquishAppended squishPlace;          // otherwise
};

struct WarningOutcome {
  UserToWarn user;
  WarningResult result = WarningResult::kNoBase;
  std::string reason;
  bool jam = false;  // which of the places is filled, for kWritten
  JamAppended jamPlace;
  SquishAppended squishPlace;
};

// The pass: the template (KORAWARN.TXT, its problems told the sysop), the
// users to warn in record order with the pass's progress, then the
// warnings, dated the run's start. Sets ctx.warnedCount; a base whose lock
// could not be had, or that refuses an append, is one line for the sysop
// (ctx.warnSysop).
void WarnUsers(RunContext& ctx);

// Opens the e-mail base (creating it as the e-mail purge does), finds the
// warnings already there and appends the others, in the order given, all
// dated `now`; two users of one handle get one warning. Once the lock could
// not be had, no later append of the pass is tried: each would wait as long.
// MAREAS.DAT missing or unreadable ends the run, as for the e-mail purge.
std::vector<WarningOutcome> WriteWarnings(RunContext& ctx, const std::vector<UserToWarn>& users,
                                          const WarningTemplate& tmpl, const LocalDateTime& now);

}  // namespace kora
