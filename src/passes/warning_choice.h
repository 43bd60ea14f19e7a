// Who is to be warned that the purge will take their account soon.
//
// A user is warned when this run keeps the account but a run within the next
// warnDays days would delete it under the same rules: the candidate test with
// its protections (no-deletion flag, lock-out, and /OD, /OL as given), then
// the rules in table order, the first that selects the user deciding. A run
// is taken to start with an empty deletion list, so the cap of this run's
// list plays no part.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "passes/run_context.h"

namespace kora {

struct UserToWarn {
  int32_t recordIndex = 0;
  Text handle;
  Text realName;
  UnixTime lastOnTime = 0;
  // The first moment at which a run deletes the account; a call before it
  // keeps the account.
  int64_t deletionTime = 0;
  int rule = 0;           // 0-based, the rule that decides then
  uint16_t ruleDays = 0;  // its days
};

// On the current user record (record r): the warning it is due, or nothing
// when a run at the start of this one would already delete the user (this
// run deleted or kept the user on its own terms), no run within warnDays
// days would, or the user has no handle to address the mail to. ctx.runStartTime and ctx.deletedCount are as
// before on return.
std::optional<UserToWarn> ChooseWarning(RunContext& ctx, int32_t r, uint16_t warnDays);

// Every user of USERS.DAT (open in ctx.users) that ChooseWarning picks, in
// record order; reads the records into ctx.user and shows nothing.
std::vector<UserToWarn> FindUsersToWarn(RunContext& ctx, uint16_t warnDays);

}  // namespace kora
