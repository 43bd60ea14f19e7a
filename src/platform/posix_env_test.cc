#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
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

// The run's lock of the board's journal: two holders conflict unless both
// share; each open of the file is a holder of its own, in one process too.
TEST_F(PosixEnvTest, FileLocksKeepOutConflictingHolders) {
  const std::string path = dir.File("KORA.JNL");
  CreateWith(path, "journal");
  struct Case { bool first, second, busy; };
  for (Case c : {Case{true, true, true}, Case{true, false, true}, Case{false, true, true},
                 Case{false, false, false}}) {
    SCOPED_TRACE(std::string(c.first ? "exclusive" : "shared") + " then " + (c.second ? "exclusive" : "shared"));
    HeldFileLock a, b;
    bool busy = true;
    ASSERT_TRUE(env.HoldFileLock(path, c.first, &a, &busy).ok());
    ASSERT_FALSE(busy);
    ASSERT_NE(a.handle, NO_FILE);
    EXPECT_FALSE(a.made);
    ASSERT_TRUE(env.HoldFileLock(path, c.second, &b, &busy).ok());
    EXPECT_EQ(busy, c.busy);
    EXPECT_EQ(b.handle == NO_FILE, c.busy);
    EXPECT_TRUE(env.ReleaseFileLock(path, &b, true).ok());
    EXPECT_TRUE(env.ReleaseFileLock(path, &a, true).ok());
    ASSERT_TRUE(env.HoldFileLock(path, true, &a, &busy).ok());
    EXPECT_FALSE(busy);  // released by both
    EXPECT_TRUE(env.ReleaseFileLock(path, &a, true).ok());
  }
  EXPECT_EQ(env.Stat(path), EntryKind::kFile);  // never removes a file it did not make
}

TEST_F(PosixEnvTest, AFileLockMakesTheFileOnlyForAWriterAndRemovesItEmpty) {
  const std::string path = dir.File("KORA.JNL");
  HeldFileLock lock;
  bool busy = true;
  ASSERT_TRUE(env.HoldFileLock(path, false, &lock, &busy).ok());
  EXPECT_FALSE(busy);
  EXPECT_EQ(lock.handle, NO_FILE);
  EXPECT_EQ(env.Stat(path), EntryKind::kMissing);  // a shared lock makes nothing

  ASSERT_TRUE(env.HoldFileLock(path, true, &lock, &busy).ok());
  EXPECT_TRUE(lock.made);
  EXPECT_EQ(env.Stat(path), EntryKind::kFile);
  EXPECT_TRUE(env.ReleaseFileLock(path, &lock, true).ok());
  EXPECT_EQ(env.Stat(path), EntryKind::kMissing);  // made, nothing put in: gone again

  ASSERT_TRUE(env.HoldFileLock(path, true, &lock, &busy).ok());
  FileHandle f = NO_FILE;
  ASSERT_TRUE(env.Create(path, &f).ok());  // as the journal is started: the same file
  size_t put = 0;
  ASSERT_TRUE(env.Write(f, "x", 1, &put).ok());
  ASSERT_TRUE(env.Close(f).ok());
  HeldFileLock other;
  ASSERT_TRUE(env.HoldFileLock(path, false, &other, &busy).ok());
  EXPECT_TRUE(busy);  // the lock outlives the close of another descriptor
  EXPECT_TRUE(env.ReleaseFileLock(path, &lock, false).ok());
  EXPECT_EQ(env.Stat(path), EntryKind::kFile);  // written to: kept

  EXPECT_EQ(env.HoldFileLock(dir.File("NO/KORA.JNL"), true, &lock, &busy).dosError, ERR_PATH_NOT_FOUND);
}

// A killed holder leaves no lock behind.
TEST_F(PosixEnvTest, AFileLockDiesWithItsProcess) {
  const std::string path = dir.File("KORA.JNL");
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HeldFileLock lock;
    bool busy = false;
    char r = DefaultEnv().HoldFileLock(path, true, &lock, &busy).ok() && !busy ? 'L' : 'E';
    (void)!::write(toParent[1], &r, 1);
    for (;;) ::pause();
  }
  char r = 0;
  ASSERT_EQ(::read(toParent[0], &r, 1), 1);
  ASSERT_EQ(r, 'L');
  HeldFileLock lock;
  bool busy = false;
  ASSERT_TRUE(env.HoldFileLock(path, false, &lock, &busy).ok());
  EXPECT_TRUE(busy);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(env.HoldFileLock(path, true, &lock, &busy).ok());
  EXPECT_FALSE(busy);
  EXPECT_TRUE(env.ReleaseFileLock(path, &lock, true).ok());
  ::close(toParent[0]);
  ::close(toParent[1]);
}

}  // namespace
}  // namespace kora
