// The base lock against a real second process holding the byte.

#include <functional>

#include <gtest/gtest.h>

#include "testing/base_fixtures.h"
#include "msgbase/jam.h"
#include "testing/lock_holder.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using namespace basefixtures;
// The fixtures write their bytes with their own coder, not the program's.
using basefixtures::AppendU16;
using basefixtures::AppendU32;

// Sleeps are faked; a test may act at a given wait.
struct WaitHookEnv : TestEnv {
  std::function<void(size_t waits)> onWait;
  void SleepMillis(unsigned ms) override {
    TestEnv::SleepMillis(ms);
    if (onWait) onWait(sleeps.size());
  }
};

TEST(LockContentionTest, ObtainedWhenLetGoWithinTheWindowWriteSkippedWhenHeld) {
  TempDir dir;
  JamFixture jam;
  jam.AddMessage(0, {{2, "ALICE"}});
  const std::string base = dir.File("MAIL");
  jam.Write(base);
  struct {
    size_t releaseAtWait;  // 0: never
    bool marked;
    size_t attempts;
  } const cases[] = {{300, true, 301}, {0, false, 501}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "released at wait " << c.releaseAtWait);
    jam.Write(base);
    WaitHookEnv env;
    ShareState share;
    JamBase b(env, share);
    b.Open(HostRootBoardDrives(), base);
    ASSERT_TRUE(b.ReadMessageHeader(0));
    LockHolder holder(base + ".JHR");
    ASSERT_TRUE(holder.locked());
    env.onWait = [&](size_t waits) {
      if (waits == c.releaseAtWait) {
        ASSERT_TRUE(holder.Release());
      }
    };
    env.calls.clear();
    EXPECT_EQ(b.MarkMessageDeleted(0), c.marked);
    EXPECT_EQ(env.CountCalls("lock"), c.attempts);
    EXPECT_FALSE(b.lockHeld());
    b.Close();
    Bytes want = jam.jhr;
    if (c.marked) {
      want[1024 + 55] |= 0x80;  // the deleted bit
      want[8] = 8;              // modCounter 7 + 1
      want[12] = 2;             // activeMsgs 3 - 1
    }
    EXPECT_EQ(ReadFile(base + ".JHR"), want);
  }
}

}  // namespace
}  // namespace kora
