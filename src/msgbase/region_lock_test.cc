/*
 * Checks the lock helpers and the share mode against a recording environment, without a second
 * process. A hook or queued failures decide how each attempt ends, while the recorded calls and
 * sleeps show how many attempts and waits were made. Expected counts follow from the retry
 * constants: one more attempt than waits.
 */
#include "msgbase/region_lock.h"

#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "msgbase/share.h"
#include "testing/test_env.h"

namespace kora {
namespace {

// Detection alone must leave the mode unchanged; only a SetShareMode call after it has an effect.
TEST(ShareModeTest, TakesTheModeOnlyWhenSharingIsPresent) {
  ShareState absent;
  SetShareMode(absent, SHARED_OPEN_MODE);
  EXPECT_FALSE(absent.fileSharingPresent);
  EXPECT_EQ(absent.openMode, DEFAULT_OPEN_MODE);

  ShareState present;
  DetectFileSharing(present);
  EXPECT_TRUE(present.fileSharingPresent);
  EXPECT_EQ(present.openMode, DEFAULT_OPEN_MODE);
  SetShareMode(present, SHARED_OPEN_MODE);
  EXPECT_EQ(present.openMode, SHARED_OPEN_MODE);
}

// An open file of 64 zero bytes. The file is constructed from env, so env has to be declared
// before it.
struct LockFixture {
  TempDir dir;
  TestEnv env;
  RecordFile file;
  explicit LockFixture(uint32_t recordSize = 1) : file(env, "BASE.SQD", recordSize) {
    testfiles::WriteFile(dir.File("BASE.SQD"), testfiles::Bytes(64, 0));
    file.Open(dir.File("BASE.SQD"), DEFAULT_OPEN_MODE, "test");
    // Forgets the calls made by opening, so tests can count from zero.
    env.calls.clear();
  }
};

TEST(RegionLockTest, AsksForTheByteRangeOfTheRecords) {
  struct Case {
    // Offset and length are scaled separately: with 12-byte records, offset 2 and length 3 become
    // bytes 24 and 36.
    uint32_t recordSize;
    int32_t offset, length;
    int64_t byteOffset, byteLength;
  };
  const Case cases[] = {
      {1, 0, 1, 0, 1},
      {12, 2, 3, 24, 36},
      // The products are 32-bit: 0x10000000 * 16 wraps to 0.
      {16, 0x10000000, 1, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "record size " << c.recordSize << ", offset " << c.offset);
    LockFixture f(c.recordSize);
    f.env.lockHook = [](FileHandle, int64_t, int64_t) { return true; };
    EXPECT_TRUE(LockRegion(f.file, c.offset, c.length));
    EXPECT_TRUE(UnlockRegion(f.file, c.offset, c.length));
    ASSERT_EQ(f.env.calls.size(), 2u);
    for (const TestEnv::Call& call : f.env.calls) {
      EXPECT_EQ(call.handle, f.file.handle());
      EXPECT_EQ(call.a, c.byteOffset);
      EXPECT_EQ(call.b, c.byteLength);
    }
    EXPECT_EQ(f.env.calls[0].op, "lock");
    EXPECT_EQ(f.env.calls[1].op, "unlock");
  }
}

TEST(RegionLockTest, LockRetriesUpTo501AttemptsWith500Waits) {
  struct Case {
    int grantedAt;  // attempt that succeeds; 0 for none
    bool held;
    size_t attempts, waits;
  };
  // Cases 501 and 0 cost the same attempts and waits; only the answer to the last attempt differs.
  const Case cases[] = {{1, true, 1, 0}, {2, true, 2, 1}, {501, true, 501, 500}, {0, false, 501, 500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "granted at attempt " << c.grantedAt);
    LockFixture f;
    int attempt = 0;
    f.env.lockHook = [&](FileHandle, int64_t offset, int64_t length) {
      EXPECT_EQ(offset, 0);
      EXPECT_EQ(length, 1);
      // Attempts are numbered from 1, so a grantedAt of 0 refuses them all.
      return ++attempt == c.grantedAt;
    };
    bool lockHeld = false;
    EXPECT_EQ(LockWithRetry(f.file, lockHeld), c.held);
    EXPECT_EQ(lockHeld, c.held);
    EXPECT_EQ(f.env.CountCalls("lock"), c.attempts);
    // Comparing the whole list checks the length of each wait as well as their number.
    EXPECT_EQ(f.env.sleeps, std::vector<unsigned>(c.waits, RETRY_WAIT_MS));
  }
}

TEST(RegionLockTest, HeldFlagSkipsTheHost) {
  LockFixture f;
  // The flag is set by hand with no lock behind it, so success here can only come from the flag.
  bool lockHeld = true;
  EXPECT_TRUE(LockWithRetry(f.file, lockHeld));
  lockHeld = false;
  UnlockWithRetry(f.file, lockHeld);
  EXPECT_TRUE(f.env.calls.empty());
  EXPECT_TRUE(f.env.sleeps.empty());
}

TEST(RegionLockTest, UnlockRetriesUpTo201AttemptsAndStaysHeldWhenAllFail) {
  struct Case {
    int failures;
    bool stillHeld;
    size_t attempts, waits;
  };
  // After 200 failures attempt 201 still releases the lock; one failure more uses up every attempt
  // and leaves the flag set.
  const Case cases[] = {{0, false, 1, 0}, {2, false, 3, 2}, {200, false, 201, 200}, {201, true, 201, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failures << " failed unlocks");
    LockFixture f;
    // Each queued failure is spent on one unlock attempt, so 2 failures mean success at the third.
    for (int i = 0; i < c.failures; ++i) f.env.FailCall("unlock", IoStatus::Error(5, "refused"));
    bool lockHeld = false;
    ASSERT_TRUE(LockWithRetry(f.file, lockHeld));
    // Removes the lock call just made, leaving only the unlock attempts to count.
    f.env.calls.clear();
    UnlockWithRetry(f.file, lockHeld);
    EXPECT_EQ(lockHeld, c.stillHeld);
    EXPECT_EQ(f.env.CountCalls("unlock"), c.attempts);
    EXPECT_EQ(f.env.sleeps, std::vector<unsigned>(c.waits, RETRY_WAIT_MS));
    // A lock left held is taken as held by the next attempt, without the host.
    f.env.calls.clear();
    EXPECT_TRUE(LockWithRetry(f.file, lockHeld));
    EXPECT_EQ(f.env.CountCalls("lock"), c.stillHeld ? 0u : 1u);
    f.env.lockHook = [](FileHandle, int64_t, int64_t) { return true; };
    UnlockWithRetry(f.file, lockHeld);
  }
}

}  // namespace
}  // namespace kora
