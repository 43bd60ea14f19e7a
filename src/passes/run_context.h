// What one run carries from pass to pass: the settings fixed at start-up, the
// run's start time, the open user file, the deletion list and the buffers
// that outlive a single pass (screen buffer, message-base buffers and locks).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/system_config.h"
#include "board/user_file.h"
#include "board/user_record.h"
#include "console/console.h"
#include "msgbase/jam.h"
#include "msgbase/share.h"
#include "msgbase/skipped_mark.h"
#include "msgbase/squish.h"
#include "passes/deletion_list.h"
#include "passes/purge_rules.h"
#include "passes/run_options.h"
#include "platform/env.h"
#include "util/calendar.h"

namespace kora {

class RecordFile;
struct RunContext;
struct WarningAppend;
struct WarningOutcome;

constexpr uint16_t MAX_DELETED_USERS = 2000;

// The passes in run order, as an observer of the run hears of them.
enum class RunPass : uint8_t {
  kSearch = 1, kDeletion, kIndexes, kMacros, kEmail, kShortMessages, kSelections,
  kSkippedMarks,  // before the search: the e-mail marks earlier runs could not make
  kWarnings       // after the repairs (/W)
};

// Told of the run's progress (the run journal and its report listen); none
// of its calls changes what a pass does.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  virtual void PassBegins(RunPass) {}
  virtual void PassEnds(RunPass) {}
  // A user is being deleted by rule `rule` (0-based): ctx.user is the record
  // as it is about to be written, before its votes are taken off.
  virtual void UserDeleted(const RunContext&, const DeletedUser&, int /*rule*/) {}
  // The user's votes are off; the user record is written next.
  virtual void VotesAdjusted(const RunContext&, const DeletedUser&) {}
  // The user of record `recordIndex` stays: the answer at the /C prompt was N.
  virtual void UserKept(const RunContext&, int32_t /*recordIndex*/) {}
  // A message stays unmarked: another program held its base's lock through
  // every attempt of every write meant for it.
  virtual void MarkSkipped(const SkippedMark&) {}
  // A mark skipped before is made now, or is no longer to be made.
  virtual void MarkResolved(const SkippedMark&) {}
  // A warning is about to be appended to the e-mail base: its place is
  // fixed under the base lock, and no byte of it is written yet.
  virtual void WarningAppending(const RunContext&, const WarningAppend&) {}
  // What became of a user chosen for a warning (passes/warnings.h).
  virtual void UserWarned(const RunContext&, const WarningOutcome&) {}
};

struct RunContext {
  RunContext(Env& env, Console& console)
      : env(env), console(console), users(env), jam(env, share), squish(env, share) {}

  Env& env;
  Console& console;

  // Fixed at start-up.
  RunOptions options;
  Text bbsDirectory;
  SystemConfig config;
  PurgeRuleTable rules;
  ShareState share;
  std::vector<uint8_t> screenBuffer;  // SCREEN_BUFFER_SIZE bytes once the rules are loaded

  // The run.
  UnixTime runStartTime = 0;
  uint16_t deletedCount = 0;
  UserFile users;
  UserRecord user;  // the current user record
  DeletionList deletionList;
  RecordFile* votingFile = nullptr;  // VOTING.DAT, open during the deletion pass only
  // The answers a stopped run got at the /C prompt, by user record: finishing
  // it, the sysop is not asked about those users again.
  std::unordered_map<int32_t, bool> earlierAnswers;
  RunObserver* observer = nullptr;
  // Lines for the sysop on standard error, below the finished screen: a
  // warning (the report lists it too), and a note that the transcript and
  // the report give already but a screen does not.
  std::function<void(std::string_view)> warnSysop;
  std::function<void(std::string_view)> noteSysop;
  std::vector<Text> basesWithTwoSets;  // told of already
  uint16_t warnedCount = 0;  // warnings written (or, in a preview, that would be)

  // Message bases: their buffers and lock flags outlive a close.
  JamBase jam;
  SquishBase squish;
};

}  // namespace kora
