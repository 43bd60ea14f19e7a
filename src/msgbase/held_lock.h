// The base lock held for a scope: released on every way out, a failed write
// included, so a run that ends at a write leaves no lock behind it.
#pragma once

#include "board/record_file.h"
#include "msgbase/region_lock.h"

namespace kora {

class HeldLock {
 public:
  HeldLock(RecordFile& file, bool& held) : file_(file), held_(held) {}
  ~HeldLock() { UnlockWithRetry(file_, held_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  RecordFile& file_;
  bool& held_;
};

}  // namespace kora
