// The confirmation screen: with /C, each user a rule selects is shown over
// the deletion pass's screen and the operator answers Y, N or Enter.
//
//   row 11..16, column 1:  Handle, Real name, Address, Location, Data Phone,
//                          Voice Phone (labels 14 wide, fields padded to 31)
//   row 11..16, column 45: User-ID, Security, Flag 1, Flag 2, Restric,
//                          Sex/Birthdate (covering the last character of the
//                          padded fields)
//   row 18: the days away and the calls;  row 20: the prompt
//
// The screen is saved before and restored after, so the pass's progress
// screen comes back exactly as it was.
#pragma once

#include <cstdint>

#include "board/user_record.h"
#include "passes/run_context.h"
#include "util/text.h"

namespace kora {

// True to delete the current user. Without /C: true at once, nothing shown.
// The end of the input (or an interrupted wait) answers N: no user is deleted
// without an answer.
bool ConfirmDeletion(RunContext& ctx);

// 26 characters: letter A..Z where set, '-' where not; flags2 when `second`.
Text FormatFlagLetters(const UserRecord& user, bool second);
// 19 characters: the AC flags' marks at their places, '-' elsewhere.
Text FormatAcFlags(const UserRecord& user);
// HH-HHHH: bits 16..23, then bits 0..15; bits 24..31 are not shown.
Text FormatUserNumber(int32_t userNumber);

}  // namespace kora
