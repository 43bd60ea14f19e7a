// The progress line of a pass whose total is a file's record count, which
// the line asks for anew: asked of the host only when the line will be seen,
// when the console has a frame due or at the pass's last record. In between
// the file's last answer stands (grown by the program's own writes).
#pragma once

#include <cstdint>

#include "board/record_file.h"
#include "console/screens.h"

namespace kora {

inline void ShowProgressOfFile(Console& console, int32_t done, bool last, RecordFile& file,
                               const char* countWhere) {
  int32_t total = file.KnownRecordCount();
  if (total < 0 || last || console.FrameDue()) total = file.RecordCount(countWhere);
  ShowProgress(console, done, total);
}

// The same for a record group (record_group.h).
template <typename Group>
void ShowProgressOf(Console& console, int32_t done, bool last, Group& group) {
  int32_t total = group.file().KnownRecordCount();
  if (total < 0 || last || console.FrameDue()) total = group.RecordCount();
  ShowProgress(console, done, total);
}

}  // namespace kora
