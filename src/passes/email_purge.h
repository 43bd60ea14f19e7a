// The e-mail purge: marks deleted every message of the e-mail area (record 0
// of MAREAS.DAT) whose sender or receiver, by the checksum of the upper-cased
// name, is the real name or handle of a deleted user. A JAM message gets its
// deleted bit, a Squish message a free frame; nothing is removed.
//
// The empty name, and a name that a user who stays on the board also
// carries, never count as a deleted user's name: such mail may belong to
// somebody who is still here.
#pragma once

#include <vector>

#include "msgbase/skipped_mark.h"

namespace kora {

struct RunContext;

// MAREAS.DAT is read before anything is drawn; a base of another type than
// JAM or Squish is not opened. A write whose lock cannot be had is skipped.
// A message none of whose writes could have the lock is told to the
// observer (MarkSkipped); while a lock is waited for, the screen says so.
void PurgeEmail(RunContext& ctx);

// The marks earlier runs skipped, before the run's own passes, under the
// same lock rules: each is made when its message is still the one that was
// matched (the same header place, the same names), and told to the observer
// as resolved when made or when the message is no longer that one. One whose
// lock is refused again stays. Leaves the run's open mode as it found it.
void RetrySkippedMarks(RunContext& ctx, const std::vector<SkippedMark>& marks);

}  // namespace kora
