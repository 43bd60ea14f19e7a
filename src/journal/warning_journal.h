// What a journal's warnings (entry kind 10) mean to an undo. (Finishing a
// stopped run follows its warnings pass like any other: written again where
// they went, they are passed over, and a warning cut short is made whole.)
//
// A warning's append is journaled twice over: the warning entry, before its
// first byte, says where the message goes; the write entries after it, in
// the base's own files, hold every byte it wrote. An undo does not give those
// bytes back one by one (that would cut the base's files short, and the
// program never shortens a base other programs use): it marks the message
// deleted, the way the e-mail purge marks mail, and only while nothing was
// appended to the base after the run's warnings there.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "msgbase/outgoing_message.h"
#include "msgbase/share.h"
#include "platform/env.h"

namespace kora {

// Per entry: whether it is a write of a warning's append (a write to the
// base's files that follows its warning entry with nothing else between).
std::vector<bool> WarningWrites(const JournalEntries& entries);

struct WarningTakenBack {
  Text handle;
  std::string controlPath;  // host path of P.JHR or P.SQD
  TakeBackStatus status = TakeBackStatus::kFollowed;
  bool baseGone = false;  // the base's files are not all there any more
};

struct WarningsTakenBack {
  std::vector<WarningTakenBack> warnings;
  // For each file of a base whose warnings were all taken back: where the
  // bytes the warnings added end. A file of that length holds nothing of
  // another program's behind the run's own writes.
  std::map<std::string, int64_t> ownEnds;
};

// Takes back every warning of the journal, base by base (in the order each
// base's last warning was written, latest first). Works through `env`.
WarningsTakenBack TakeBackWarnings(Env& env, ShareState& share, const JournalEntries& entries);

}  // namespace kora
