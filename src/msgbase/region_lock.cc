/*
 * Turns record ranges into byte locks and wraps them in bounded retries. Locking and unlocking
 * share the caller's lockHeld flag: a set flag makes locking succeed at once, a clear one makes
 * unlocking do nothing. The lock therefore does not nest, and one unlock ends it.
 */
#include "msgbase/region_lock.h"

namespace kora {

namespace {

// The byte position of a record position, as the 32-bit product the board's
// programs use for the same lock.
int64_t ByteSpan(int32_t records, uint32_t recordSize) {
  // Multiplied as unsigned because signed overflow is undefined; the cast back can give a negative
  // position.
  return static_cast<int32_t>(static_cast<uint32_t>(records) * recordSize);
}

}  // namespace

bool LockRegion(RecordFile& file, int32_t offset, int32_t length) {
  return file.env().TryLockRange(file.handle(), ByteSpan(offset, file.recordSize()),
                                 ByteSpan(length, file.recordSize()));
}

bool UnlockRegion(RecordFile& file, int32_t offset, int32_t length) {
  return file.env().UnlockRange(file.handle(), ByteSpan(offset, file.recordSize()),
                                ByteSpan(length, file.recordSize()));
}

void WaitMilliseconds(Env& env, uint16_t ms) { env.SleepMillis(ms); }

bool LockWithRetry(RecordFile& file, bool& lockHeld, const LockWaitNotice& notice) {
  if (lockHeld) return true;
  bool waited = false;
  // Sends the closing notice only if waiting was announced, so the two calls stay paired.
  auto done = [&](bool held) {
    if (waited && notice) notice(file, false);
    return held;
  };
  for (int remaining = LOCK_RETRIES;; --remaining) {
    if (LockRegion(file, 0, 1)) {
      lockHeld = true;
      return done(true);
    }
    // Checked after the attempt, so no wait follows the last refusal.
    if (remaining == 0) return done(false);
    if (!waited && notice) notice(file, true);
    waited = true;
    WaitMilliseconds(file.env(), RETRY_WAIT_MS);
  }
}

void UnlockWithRetry(RecordFile& file, bool& lockHeld) {
  if (!lockHeld) return;
  for (int remaining = UNLOCK_RETRIES;; --remaining) {
    if (UnlockRegion(file, 0, 1)) {
      lockHeld = false;
      return;
    }
    if (remaining == 0) return;
    WaitMilliseconds(file.env(), RETRY_WAIT_MS);
  }
}

}  // namespace kora
