// Region locks on a message base's control file, with retries.
//
// Every write into a base's control file (the JAM header file, the Squish
// data file) is bracketed by an exclusive lock of the file's first byte. The
// lock is tried up to LOCK_RETRIES + 1 times with a wait of RETRY_WAIT_MS
// between attempts (about 5 seconds); a write whose lock cannot be had is
// skipped, which is never an error. The release is tried up to
// UNLOCK_RETRIES + 1 times (about 2 seconds).
//
// lockHeld is one flag per base, owned by the base. It turns true when a lock
// is taken and false when it is released. After a failed release it stays
// true: the next LockWithRetry then returns true without asking the host, and
// the next UnlockWithRetry tries again.
#pragma once

#include <cstdint>
#include <functional>

#include "board/record_file.h"
#include "platform/env.h"

namespace kora {

constexpr int LOCK_RETRIES = 500;
constexpr int UNLOCK_RETRIES = 200;
constexpr uint16_t RETRY_WAIT_MS = 10;

// One attempt each, never waiting. offset and length count records of the
// file's record size; the byte range is their 32-bit products.
bool LockRegion(RecordFile& file, int32_t offset, int32_t length);
bool UnlockRegion(RecordFile& file, int32_t offset, int32_t length);

// Waits through the Env, so tests can count the waits instead of sleeping.
void WaitMilliseconds(Env& env, uint16_t ms);

// Told with true when the first attempt is refused and the retries begin,
// and with false when they end (the lock had or given up): so the screen can
// show that the run waits for another program.
using LockWaitNotice = std::function<void(const RecordFile& file, bool waiting)>;

// True when the lock of the file's first byte is held afterwards.
bool LockWithRetry(RecordFile& file, bool& lockHeld, const LockWaitNotice& notice = {});
void UnlockWithRetry(RecordFile& file, bool& lockHeld);

}  // namespace kora
