// The base lock against a real second process holding the byte.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "testing/base_fixtures.h"
#include "msgbase/jam.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using namespace basefixtures;
// The fixtures write their bytes with their own coder, not the program's.
using basefixtures::AppendU16;
using basefixtures::AppendU32;

// A child process that locks the first byte of a file the way another
// board program would (a classic fcntl lock) and lets go when told.
class LockHolder {
 public:
  explicit LockHolder(const std::string& path) {
    if (::pipe(toChild_) != 0 || ::pipe(fromChild_) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) RunChild(path);
    ::close(toChild_[0]);
    ::close(fromChild_[1]);
    locked_ = Await() == 'L';
  }
  ~LockHolder() {
    ::close(toChild_[1]);  // end of input: the child exits
    ::close(fromChild_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool locked() const { return locked_; }
  bool Release() {
    return ::write(toChild_[1], "R", 1) == 1 && Await() == 'U';
  }

 private:
  [[noreturn]] void RunChild(const std::string& path) {
    ::close(toChild_[1]);
    ::close(fromChild_[0]);
    int fd = ::open(path.c_str(), O_RDWR);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    bool ok = fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
    (void)!::write(fromChild_[1], ok ? "L" : "E", 1);
    char c;
    while (::read(toChild_[0], &c, 1) == 1) {
      fl.l_type = F_UNLCK;
      ::fcntl(fd, F_SETLK, &fl);
      (void)!::write(fromChild_[1], "U", 1);
    }
    ::_exit(0);
  }
  char Await() {
    char c = 0;
    return ::read(fromChild_[0], &c, 1) == 1 ? c : 0;
  }
  int toChild_[2], fromChild_[2];
  pid_t pid_ = -1;
  bool locked_ = false;
};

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
    b.Open(base);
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
