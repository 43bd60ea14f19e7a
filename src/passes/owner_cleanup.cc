#include "passes/owner_cleanup.h"

#include <algorithm>
#include <vector>

#include "board/owner_records.h"
#include "board/record_file.h"
#include "console/screens.h"
#include "passes/match_counts.h"
#include "passes/progress.h"
#include "passes/run_context.h"
#include "platform/file_exists.h"
#include "util/bytes.h"

namespace kora {

namespace {
constexpr const char* WHERE = "ClearDeletedUsersRecords";
}  // namespace

void ClearDeletedUsersRecords(RunContext& ctx, const char* fileName, uint16_t recordSize,
                              std::string_view header) {
  const Text path = ctx.config.dataPath() + fileName;
  if (!BoardFileExists(ctx.env, ctx.config.drives, path, WHERE, fileName)) return;

  ShowBanner(ctx.console);
  ShowPassHeader(ctx.console, header);
  const UserNumberMatches owners(ctx.deletionList);
  RecordFile file(ctx.env, fileName, recordSize);
  file.Open(ctx.config.drives, path, ctx.share.openMode, WHERE);
  // At least the four bytes of the owner, so a record size below four never
  // reads past the buffer (such a record's owner is its bytes, zero-extended).
  std::vector<uint8_t> record(std::max<uint16_t>(recordSize, 4), 0);
  file.SetReadAhead(READ_AHEAD_BYTES);
  const int32_t records = file.RecordCount(WHERE);
  for (int32_t i = 0; i < records; ++i) {
    // The window cannot show that the file shrank: its size is asked for
    // every record read from it, as a record group's read does.
    file.SizeBytes(WHERE);
    ShowProgressOfFile(ctx.console, i + 1, file, WHERE);
    file.Seek(i, WHERE);
    file.ReadFull(record.data(), 1, WHERE);
    if (owners.WipeWrites(GetI32(record.data())) == 0) continue;
    // The owner decides the writes as the file holds it now, not as the
    // read-ahead window saw it.
    file.Seek(i, WHERE);
    file.ReadFullFresh(record.data(), 1, WHERE);
    const int writes = owners.WipeWrites(GetI32(record.data()));
    if (writes == 0) continue;
    std::fill(record.begin(), record.end(), 0);
    for (int w = 0; w < writes; ++w) {
      file.Seek(i, WHERE);
      file.WriteFull(record.data(), 1, WHERE);
    }
  }
  file.CloseChecked(WHERE);
}

void FixUserMacros(RunContext& ctx) {
  ClearDeletedUsersRecords(ctx, "MACRO.DAT", MACRO_RECORD_SIZE,
                           "|03Processing: |11Fixing user macros (MACRO.DAT)");
}

void FixShortMessages(RunContext& ctx) {
  ClearDeletedUsersRecords(ctx, "SHORTMSG.DAT", SHORT_MESSAGE_RECORD_SIZE,
                           "|03Processing: |11Fixing short messages (SHORTMSG.DAT)");
}

}  // namespace kora
