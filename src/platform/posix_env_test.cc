#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/env.h"
#include "testing/lock_holder.h"
#include "testing/test_env.h"

namespace kora {
namespace {

class PosixEnvTest : public ::testing::Test {
 protected:
  FileHandle CreateWith(const std::string& path, const std::string& bytes) {
    FileHandle f = NO_FILE;
    EXPECT_TRUE(env.Create(path, &f).ok());
    size_t put = 0;
    EXPECT_TRUE(env.Write(f, bytes.data(), bytes.size(), &put).ok());
    EXPECT_EQ(put, bytes.size());
    return f;
  }
  Env& env = DefaultEnv();
  TempDir dir;
};

TEST_F(PosixEnvTest, TransfersAtThePositionAndStopsAtTheEnd) {
  FileHandle f = CreateWith(dir.File("A.DAT"), "0123456789");
  int64_t size = -1;
  ASSERT_TRUE(env.Size(f, &size).ok());
  EXPECT_EQ(size, 10);

  char buf[16] = {};
  size_t got = 0;
  ASSERT_TRUE(env.Seek(f, 2).ok());
  ASSERT_TRUE(env.Read(f, buf, 3, &got).ok());
  EXPECT_EQ(std::string(buf, got), "234");
  ASSERT_TRUE(env.Read(f, buf, 3, &got).ok());  // the position moved on
  EXPECT_EQ(std::string(buf, got), "567");
  ASSERT_TRUE(env.Read(f, buf, 16, &got).ok());  // a short read at the end is no error
  EXPECT_EQ(std::string(buf, got), "89");
  ASSERT_TRUE(env.Read(f, buf, 4, &got).ok());
  EXPECT_EQ(got, 0u);

  size_t put = 0;
  ASSERT_TRUE(env.Seek(f, 8).ok());
  ASSERT_TRUE(env.Write(f, "xyz", 3, &put).ok());  // overwrites two bytes, appends one
  ASSERT_TRUE(env.Size(f, &size).ok());
  EXPECT_EQ(size, 11);
  ASSERT_TRUE(env.Seek(f, 0).ok());
  ASSERT_TRUE(env.Read(f, buf, 16, &got).ok());
  EXPECT_EQ(std::string(buf, got), "01234567xyz");
  EXPECT_TRUE(env.Close(f).ok());

  // Create truncates an existing file.
  ASSERT_TRUE(env.Create(dir.File("A.DAT"), &f).ok());
  ASSERT_TRUE(env.Size(f, &size).ok());
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(env.Close(f).ok());
}

TEST_F(PosixEnvTest, OpenFailuresCarryTheirDosNumbers) {
  ASSERT_EQ(::mkdir(dir.File("SUB").c_str(), 0755), 0);
  struct Case {
    std::string path;
    bool readOnly;
    int dos;
  };
  const Case cases[] = {
      {dir.File("NONE.DAT"), false, 2},     {dir.File("NONE.DAT"), true, 2},
      {dir.File("NODIR/X.DAT"), false, 3},  {dir.File("SUB"), false, 5},
      {dir.File("SUB"), true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.readOnly ? " read-only" : ""));
    FileHandle f = 123;
    IoStatus s = env.OpenExisting(c.path, c.readOnly, &f);
    EXPECT_EQ(s.dosError, c.dos);
    EXPECT_FALSE(s.hostText.empty());
    EXPECT_EQ(f, NO_FILE);
  }
  FileHandle f = 123;
  EXPECT_EQ(env.Create(dir.File("NODIR/X.DAT"), &f).dosError, 3);
  EXPECT_EQ(env.Create(dir.File("SUB"), &f).dosError, 5);
  EXPECT_EQ(f, NO_FILE);
}

TEST_F(PosixEnvTest, TransferFailures) {
  FileHandle f = CreateWith(dir.File("R.DAT"), "abc");
  ASSERT_TRUE(env.Close(f).ok());
  ASSERT_TRUE(env.OpenExisting(dir.File("R.DAT"), /*readOnly=*/true, &f).ok());
  size_t put = 9;
  EXPECT_EQ(env.Write(f, "x", 1, &put).dosError, 5);  // opened for reading only
  EXPECT_EQ(put, 0u);
  EXPECT_EQ(env.Seek(f, -1).dosError, 100);
  ASSERT_TRUE(env.Close(f).ok());

  // The handle is gone after closing; nothing reaches the host.
  char c;
  size_t got;
  int64_t size;
  EXPECT_EQ(env.Close(f).dosError, 103);
  EXPECT_EQ(env.Read(f, &c, 1, &got).dosError, 103);
  EXPECT_EQ(env.Write(f, &c, 1, &put).dosError, 103);
  EXPECT_EQ(env.Seek(f, 0).dosError, 103);
  EXPECT_EQ(env.Size(f, &size).dosError, 103);
  EXPECT_EQ(env.Close(0).dosError, 103);  // never the terminal's descriptors

  // A device that is always full: the write error of a full disk.
  ASSERT_TRUE(env.OpenExisting("/dev/full", false, &f).ok());
  IoStatus s = env.Write(f, "abc", 3, &put);
  EXPECT_EQ(s.dosError, 101);
  EXPECT_EQ(put, 0u);
  EXPECT_TRUE(env.Close(f).ok());
}

TEST_F(PosixEnvTest, DirectoryQueries) {
  ASSERT_EQ(::mkdir(dir.File("SUB").c_str(), 0755), 0);
  ASSERT_TRUE(env.Close(CreateWith(dir.File("F.DAT"), "x")).ok());
  EXPECT_EQ(env.Stat(dir.File("F.DAT")), EntryKind::kFile);
  EXPECT_EQ(env.Stat(dir.File("SUB")), EntryKind::kDirectory);
  EXPECT_EQ(env.Stat("/dev/null"), EntryKind::kOther);
  EXPECT_EQ(env.Stat(dir.File("NONE")), EntryKind::kMissing);

  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(env.ListDirectory(dir.path(), &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"F.DAT", "SUB"}));
  EXPECT_FALSE(env.ListDirectory(dir.File("NONE"), &names));
}

TEST_F(PosixEnvTest, ProcessAndClock) {
  ::setenv("KORA_POSIX_ENV_TEST", "value", 1);
  EXPECT_EQ(env.GetEnv("KORA_POSIX_ENV_TEST"), "value");
  ::unsetenv("KORA_POSIX_ENV_TEST");
  EXPECT_EQ(env.GetEnv("KORA_POSIX_ENV_TEST"), std::nullopt);

  std::string exe = env.ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  EXPECT_EQ(env.Stat(exe), EntryKind::kFile);

  // The clock may tick between the readings: the result is one of the two.
  auto local = [](time_t t) {
    struct tm tm{};
    localtime_r(&t, &tm);
    return LocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                         tm.tm_hour,        tm.tm_min,     tm.tm_sec};
  };
  auto same = [](const LocalDateTime& a, const LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
  };
  LocalDateTime before = local(time(nullptr));
  LocalDateTime now = env.LocalNow();
  LocalDateTime after = local(time(nullptr));
  EXPECT_TRUE(same(now, before) || same(now, after));

  uint64_t start = env.MonotonicMillis();
  env.SleepMillis(20);
  EXPECT_GE(env.MonotonicMillis() - start, 20u);
}

// Another program holding the byte with a plain fcntl lock, as a board's
// mailer or editor would.
TEST_F(PosixEnvTest, LocksAreSeenByOtherProcesses) {
  std::string path = dir.File("BASE.JHR");
  FileHandle f = CreateWith(path, std::string("JAM\0", 4));
  {
    LockHolder other(path);
    ASSERT_TRUE(other.locked());
    EXPECT_FALSE(env.TryLockRange(f, 0, 1));  // held by the other process
    EXPECT_TRUE(env.TryLockRange(f, 1, 1));   // the next byte is free
    EXPECT_TRUE(env.UnlockRange(f, 1, 1));
    ASSERT_TRUE(other.Release());
    EXPECT_TRUE(env.TryLockRange(f, 0, 1));  // released there

    EXPECT_FALSE(other.ByteFreeForOthers());  // our lock keeps the other process out
    EXPECT_TRUE(env.UnlockRange(f, 0, 1));
    EXPECT_TRUE(other.ByteFreeForOthers());  // and the unlock lets it in
  }
  // A length of 0 would mean "to the end of the file" on the host: refused.
  EXPECT_FALSE(env.TryLockRange(f, 0, 0));
  EXPECT_FALSE(env.TryLockRange(f, -1, 1));
  EXPECT_TRUE(env.Close(f).ok());
  EXPECT_FALSE(env.TryLockRange(f, 0, 1));
}

}  // namespace
}  // namespace kora
