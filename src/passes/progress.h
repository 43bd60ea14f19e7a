// The progress line of a pass whose total is a file's record count. The
// count is the one the file last gave (at the pass's start, or for a read
// since; grown by the program's own writes): asked of the host only when
// none is known. Asking for every record would double the calls of a walk,
// and asking when a frame is due would make the calls a run makes depend on
// the clock and the display.
#pragma once

#include <cstdint>

#include "board/record_file.h"
#include "console/screens.h"

namespace kora {

inline void ShowProgressOfFile(Console& console, int32_t done, RecordFile& file, const char* countWhere) {
  int32_t total = file.KnownRecordCount();
  if (total < 0) total = file.RecordCount(countWhere);
  ShowProgress(console, done, total);
}

// The same for a record group (record_group.h).
template <typename Group>
void ShowProgressOf(Console& console, int32_t done, Group& group) {
  int32_t total = group.file().KnownRecordCount();
  if (total < 0) total = group.RecordCount();
  ShowProgress(console, done, total);
}

}  // namespace kora
