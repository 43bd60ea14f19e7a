#include "passes/index_repair.h"

#include "board/user_index.h"
#include "console/screens.h"
#include "passes/match_counts.h"
#include "passes/progress.h"
#include "passes/run_context.h"
#include "util/name_crc.h"
#include "util/text.h"

namespace kora {

namespace {

constexpr int16_t DETACHED = -1;

// Walks one index: for every record, its number of matching list entries,
// and one write of the detached entry per match (the same bytes each time).
// The walk reads through the read-ahead window; an entry to be written back
// is read again from the file, and its writes are decided on that.
template <typename Index, typename Matches>
void DetachEntries(RunContext& ctx, Index& index, std::string_view header, Matches matches) {
  ShowBanner(ctx.console);
  ShowPassHeader(ctx.console, header);
  index.Open(ctx.config);
  index.SetReadAhead(READ_AHEAD_BYTES);
  const int32_t records = index.RecordCount();
  for (int32_t i = 0; i < records; ++i) {
    ShowProgressOf(ctx.console, i + 1, index);
    index.Read(i);
    if (matches(index.entry) == 0) continue;
    index.ReadFresh(i);
    const int writes = matches(index.entry);
    if (writes == 0) continue;
    index.entry.setRecordNumber(DETACHED);
    for (int w = 0; w < writes; ++w) index.Write(i);
  }
  index.Close();
}

}  // namespace

void RepairUserIndexes(RunContext& ctx) {
  {
    const UserNumberMatches numbers(ctx.deletionList);
    UserIdIndex index(ctx.env);
    DetachEntries(ctx, index, "|03Processing: |11Adjusting USERID.IDX",
                  [&](const UserIdIndexEntry& e) { return numbers.Count(e.userNumber()); });
  }
  {
    const NameMatches names(ctx.deletionList);
    UserNameIndex index(ctx.env);
    DetachEntries(ctx, index, "|03Processing: |11Adjusting USERS.IDX",
                  [&](const UserNameIndexEntry& e) { return names.Count(NameCrc(UpperCase(e.name()))); });
  }
}

}  // namespace kora
