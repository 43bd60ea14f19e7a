// The macro and short-message cleanup: every record of MACRO.DAT or
// SHORTMSG.DAT whose owner (board/owner_records.h) is a deleted user is
// zeroed whole and written back in place. Both files are optional: a file
// that does not exist is skipped without a word on the screen.
#pragma once

#include <cstdint>
#include <string_view>

namespace kora {

struct RunContext;

// dataPath + fileName as records of recordSize bytes, opened in the run's
// current open mode. Any failing file operation, the close included, ends the
// run; records zeroed before it stay zeroed.
void ClearDeletedUsersRecords(RunContext& ctx, const char* fileName, uint16_t recordSize,
                              std::string_view header);
// MACRO.DAT, 968-byte records.
void FixUserMacros(RunContext& ctx);
// SHORTMSG.DAT, 165-byte records.
void FixShortMessages(RunContext& ctx);

}  // namespace kora
