// The base lock against a real second process holding the byte.

#include <functional>

#include <gtest/gtest.h>

#include "msgbase/jam.h"
#include "msgbase/jam_append.h"
#include "msgbase/squish_append.h"
#include "testing/base_fixtures.h"
#include "testing/lock_holder.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using namespace basefixtures;
using testfiles::BaseFileOnHost;
// The fixtures write their bytes with their own coder, not the program's.
using basefixtures::AppendU16;
using basefixtures::AppendU32;

// Sleeps are faked; a test may act at a given wait.
struct WaitHookEnv : TestEnv {
  // Called with the number of waits so far, this one included, so the first wait passes 1.
  std::function<void(size_t waits)> onWait;
  void SleepMillis(unsigned ms) override {
    TestEnv::SleepMillis(ms);
    // The check is needed because calling an empty std::function throws, and waits can happen
    // before a test sets the hook.
    if (onWait) onWait(sleeps.size());
  }
};

TEST(LockContentionTest, ObtainedWhenLetGoWithinTheWindowWriteSkippedWhenHeld) {
  TempDir dir;
  JamFixture jam;
  jam.AddMessage(0, {{2, "ALICE"}});
  const std::string base = dir.File("MAIL");
  jam.Write(base);
  // Attempts run one ahead of waits: the first attempt comes before any wait, so a release during
  // wait 300 is met by attempt 301. Waits count from 1, so 0 never matches and all 501 attempts
  // are refused.
  struct {
    size_t releaseAtWait;  // 0: never
    bool marked;
    size_t attempts;
  } const cases[] = {{300, true, 301}, {0, false, 501}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "released at wait " << c.releaseAtWait);
    // Restores the fixture's bytes, since the case before may have left the message marked
    // deleted.
    jam.Write(base);
    WaitHookEnv env;
    ShareState share;
    JamBase b(env, share);
    b.Open(HostRootBoardDrives(), base);
    ASSERT_TRUE(b.ReadMessageHeader(0));
    // Taken only after the base is open and the header read, so the marking alone meets the
    // contention.
    LockHolder holder(BaseFileOnHost(base, ".JHR"));
    ASSERT_TRUE(holder.locked());
    env.onWait = [&](size_t waits) {
      if (waits == c.releaseAtWait) {
        ASSERT_TRUE(holder.Release());
      }
    };
    // Drops the calls made by opening and reading, so the count below covers the marking only.
    env.calls.clear();
    EXPECT_EQ(b.MarkMessageDeleted(0), c.marked);
    EXPECT_EQ(env.CountCalls("lock"), c.attempts);
    EXPECT_FALSE(b.lockHeld());
    b.Close();
    Bytes want = jam.jhr;
    if (c.marked) {
      // Byte 55 is the top byte of the little-endian attribute field at 52 in the message header,
      // which here follows the 1024-byte base header.
      want[1024 + 55] |= 0x80;  // the deleted bit
      want[8] = 8;              // modCounter 7 + 1
      want[12] = 2;             // activeMsgs 3 - 1
    }
    EXPECT_EQ(ReadFile(BaseFileOnHost(base, ".JHR")), want);
  }
}

// An append waits for the lock like every other write; held through all the
// attempts, nothing at all is written, and the next try appends.
TEST(LockContentionTest, AnAppendWaitsForTheBaseLockOrWritesNothing) {
  for (bool jamBase : {true, false}) {
    for (size_t releaseAtWait : {size_t{300}, size_t{0}}) {
      SCOPED_TRACE(testing::Message() << (jamBase ? "JAM" : "Squish") << ", released at wait " << releaseAtWait);
      TempDir dir;
      const std::string base = dir.File("MAIL");
      WaitHookEnv env;
      ShareState share;
      JamBase jam(env, share);
      SquishBase squish(env, share);
      JamAppender jamAppender(env, share);
      SquishAppender squishAppender(env, share);
      if (jamBase) {
        jamAppender.Open(jam, HostRootBoardDrives(), base);
      } else {
        squishAppender.Open(squish, HostRootBoardDrives(), base);
      }
      const std::string control = BaseFileOnHost(base, jamBase ? ".JHR" : ".SQD");
      // Read after opening, so whatever opening wrote to the file is already in the snapshot.
      const Bytes before = ReadFile(control);
      env.calls.clear();
      LockHolder holder(control);
      ASSERT_TRUE(holder.locked());
      env.onWait = [&](size_t waits) {
        if (waits == releaseAtWait) {
          ASSERT_TRUE(holder.Release());
        }
      };
      OutgoingMessage m{"Sysop", "Ann", "Notice", "Hi\r", {2024, 1, 2, 3, 4, 5}};
      const AppendStatus status = jamBase ? jamAppender.Append(m).status : squishAppender.Append(m).status;
      EXPECT_EQ(status, releaseAtWait ? AppendStatus::kAppended : AppendStatus::kLockBusy);
      // 300 refused attempts and the granted one make 301; without a release all LOCK_RETRIES + 1
      // are used.
      EXPECT_EQ(env.CountCalls("lock"), releaseAtWait ? releaseAtWait + 1 : 501u);
      if (!releaseAtWait) {
        EXPECT_EQ(ReadFile(control), before);
      }
      // The comparison above covers the control file only; a count of 0 shows that no other file
      // of the base was written either.
      EXPECT_EQ(env.CountCalls("write"), releaseAtWait ? (jamBase ? 4u : 3u) : 0u);
      if (jamBase) {
        jamAppender.Close();
      } else {
        squishAppender.Close();
      }
    }
  }
}

}  // namespace
}  // namespace kora
