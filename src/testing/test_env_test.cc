/*
 * Checks the test environment itself, so that tests built on it can rely on its record and its
 * injected faults. Each test arms a fault or a fake, makes calls through a TestEnv, then compares
 * the results with the recorded calls or with what the host really holds. Setup and checks that
 * must not disturb the record or use up an armed fault go straight to DefaultEnv.
 */
#include "testing/test_env.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kora {
namespace {

// Gives each test its own directory, file path and TestEnv. The order of the members matters: path
// is built from dir, so dir has to be declared first. Make returns the file still open and leaves
// a create and a write in env.calls, which tests that check the record must count in.
class TestEnvTest : public ::testing::Test {
 protected:
  FileHandle Make(const std::string& bytes) {
    FileHandle f = NO_FILE;
    EXPECT_TRUE(env.Create(path, &f).ok());
    size_t put = 0;
    EXPECT_TRUE(env.Write(f, bytes.data(), bytes.size(), &put).ok());
    return f;
  }
  std::string Contents() {
    FileHandle f = NO_FILE;
    // Read through the host, so that neither the record nor an armed fault of env is touched. The
    // buffer limits this to files of at most 64 bytes.
    EXPECT_TRUE(DefaultEnv().OpenExisting(path, true, &f).ok());
    char buf[64];
    size_t got = 0;
    EXPECT_TRUE(DefaultEnv().Read(f, buf, sizeof buf, &got).ok());
    EXPECT_TRUE(DefaultEnv().Close(f).ok());
    return std::string(buf, got);
  }
  TempDir dir;
  std::string path = dir.File("F.DAT");
  TestEnv env;
};

// Each file operation, made to fail once on its second call: the first and
// the third go through to the host, the second reports the injected status
// and moves nothing.
TEST_F(TestEnvTest, FailCallFailsTheChosenCallOnce) {
  Env& host = DefaultEnv();
  struct Case {
    std::string op;
    // One call of op through the TestEnv; the file is set up and put away on the host.
    std::function<IoStatus(TestEnv&, size_t* moved)> call;
  };
  auto onOpenFile = [&](std::function<IoStatus(TestEnv&, FileHandle, size_t*)> op, bool closes) {
    // op and closes are captured by value because they are parameters of the outer lambda and are
    // gone when the returned one runs; path and host outlive it and can be used by reference.
    return [&, op, closes](TestEnv& e, size_t* moved) {
      FileHandle f = NO_FILE;
      EXPECT_TRUE(host.Create(path, &f).ok());
      IoStatus s = op(e, f, moved);
      // An operation that closes the file itself must not be followed by a second close. That
      // holds for the injected failure too, as TestEnv::Close closes the host file even then.
      if (!closes) {
        EXPECT_TRUE(host.Close(f).ok());
      }
      return s;
    };
  };
  char buf[4] = {'a', 'b', 'c', 'd'};
  int64_t size = 0;
  const Case cases[] = {
      {"create",
       [&](TestEnv& e, size_t*) {
         // Starts as something other than NO_FILE, so the check below proves that the failed call
         // reset it.
         FileHandle f = 5;
         IoStatus s = e.Create(path, &f);
         if (s.ok()) {
           EXPECT_TRUE(host.Close(f).ok());
         } else {
           EXPECT_EQ(f, NO_FILE);
         }
         return s;
       }},
      {"open",
       [&](TestEnv& e, size_t*) {
         FileHandle f = 5;
         IoStatus s = e.OpenExisting(path, false, &f);
         if (s.ok()) {
           EXPECT_TRUE(host.Close(f).ok());
         } else {
           EXPECT_EQ(f, NO_FILE);
         }
         return s;
       }},
      {"size", onOpenFile([&](TestEnv& e, FileHandle f, size_t*) { return e.Size(f, &size); }, false)},
      {"seek", onOpenFile([&](TestEnv& e, FileHandle f, size_t*) { return e.Seek(f, 1); }, false)},
      {"read", onOpenFile([&](TestEnv& e, FileHandle f, size_t* m) { return e.Read(f, buf, 4, m); },
                          false)},
      {"write", onOpenFile([&](TestEnv& e, FileHandle f, size_t* m) { return e.Write(f, buf, 4, m); },
                           false)},
      {"close", onOpenFile([&](TestEnv& e, FileHandle f, size_t*) { return e.Close(f); }, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    FileHandle seed = NO_FILE;
    size_t put = 0;
    // The "open" case needs a file that already exists, so one is put in place for each case.
    ASSERT_TRUE(host.Create(path, &seed).ok());
    ASSERT_TRUE(host.Write(seed, "wxyz", 4, &put).ok());
    ASSERT_TRUE(host.Close(seed).ok());
    // A new TestEnv per case starts with an empty record and no armed failures, so the count of 3
    // at the end covers this operation alone.
    TestEnv e;
    // With skip 1, call one lowers the counter to 0, call two fires and removes the failure, and
    // call three finds nothing armed.
    e.FailCall(c.op, IoStatus::Error(ERR_ACCESS_DENIED, "injected"), /*skip=*/1);
    std::vector<IoStatus> results;
    for (int i = 0; i < 3; ++i) {
      // 77 is a marker: only a failed read or write that sets the count itself can turn it into 0.
      size_t moved = 77;
      results.push_back(c.call(e, &moved));
      if (i == 1 && (c.op == "read" || c.op == "write")) {
        EXPECT_EQ(moved, 0u);
      }
    }
    EXPECT_TRUE(results[0].ok()) << results[0].hostText;
    EXPECT_EQ(results[1].dosError, ERR_ACCESS_DENIED);
    EXPECT_EQ(results[1].hostText, "injected");
    EXPECT_TRUE(results[2].ok()) << results[2].hostText;
    EXPECT_EQ(e.CountCalls(c.op), 3u);
  }
}

TEST_F(TestEnvTest, ShortWriteMovesPartOfTheBytesOnce) {
  FileHandle f = Make("");
  // Armed after Make, whose own empty write would otherwise use up the fault.
  env.ShortWrite(3);
  size_t put = 0;
  IoStatus s = env.Write(f, "abcdefgh", 8, &put);
  EXPECT_EQ(s.dosError, ERR_DISK_WRITE);
  EXPECT_EQ(put, 3u);
  ASSERT_TRUE(env.Write(f, "XY", 2, &put).ok());  // the next write is whole again
  EXPECT_EQ(put, 2u);
  ASSERT_TRUE(env.Close(f).ok());
  // The short write advanced the file by the 3 bytes it moved, so "XY" lands right behind "abc".
  EXPECT_EQ(Contents(), "abcXY");
}

TEST_F(TestEnvTest, RecordsCallsWithPathsAndArguments) {
  FileHandle f = Make("0123");
  ASSERT_TRUE(env.Seek(f, 2).ok());
  char buf[2];
  size_t got = 0;
  ASSERT_TRUE(env.Read(f, buf, 2, &got).ok());
  EXPECT_TRUE(env.TryLockRange(f, 0, 1));
  EXPECT_TRUE(env.UnlockRange(f, 0, 1));
  ASSERT_TRUE(env.Close(f).ok());
  EXPECT_EQ(env.Stat(path), EntryKind::kFile);

  struct Want {
    std::string op;
    int64_t a, b;
  };
  // The first two entries come from Make("0123"), hence the write of length 4. For seek and lock,
  // a is the offset; for read and write, the length.
  const Want want[] = {{"create", 0, 0}, {"write", 4, 0}, {"seek", 2, 0},  {"read", 2, 0},
                       {"lock", 0, 1},   {"unlock", 0, 1}, {"close", 0, 0}, {"stat", 0, 0}};
  ASSERT_EQ(env.calls.size(), std::size(want));
  for (size_t i = 0; i < env.calls.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(env.calls[i].op, want[i].op);
    EXPECT_EQ(env.calls[i].path, path);
    EXPECT_EQ(env.calls[i].a, want[i].a);
    EXPECT_EQ(env.calls[i].b, want[i].b);
    // Stat works on a path and has no handle. The create record does match f, because Create fills
    // in the handle afterwards.
    if (want[i].op != "stat") {
      EXPECT_EQ(env.calls[i].handle, f);
    }
  }
}

TEST_F(TestEnvTest, LockHookAndLockFailures) {
  FileHandle f = Make("x");
  int asked = 0;
  env.lockHook = [&](FileHandle h, int64_t offset, int64_t length) {
    EXPECT_EQ(h, f);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 1);
    // Refuses twice and grants from the third request on, like a lock that another holder gives up
    // after a while.
    return ++asked >= 3;
  };
  EXPECT_FALSE(env.TryLockRange(f, 0, 1));
  EXPECT_FALSE(env.TryLockRange(f, 0, 1));
  EXPECT_TRUE(env.TryLockRange(f, 0, 1));
  env.FailCall("lock", IoStatus::Error(1, "refused"));
  EXPECT_FALSE(env.TryLockRange(f, 0, 1));
  EXPECT_EQ(asked, 3);  // the injected failure did not ask the hook
  env.FailCall("unlock", IoStatus::Error(1, "refused"));
  EXPECT_FALSE(env.UnlockRange(f, 0, 1));
  EXPECT_TRUE(env.UnlockRange(f, 0, 1));
  // Refused and injected attempts are recorded as well: three answered by the hook plus one
  // injected failure.
  EXPECT_EQ(env.CountCalls("lock"), 4u);
  EXPECT_EQ(env.CountCalls("unlock"), 2u);
  ASSERT_TRUE(env.Close(f).ok());
}

TEST_F(TestEnvTest, DirectoryFailuresAndFakes) {
  env.FailCall("stat", IoStatus::Error(1, "x"));
  EXPECT_EQ(env.Stat(dir.path()), EntryKind::kMissing);
  // The same directory is found again, so the failure was used up by one call.
  EXPECT_EQ(env.Stat(dir.path()), EntryKind::kDirectory);
  // Holds an old entry to show that a failed listing empties the vector.
  std::vector<std::string> names{"stale"};
  env.FailCall("list", IoStatus::Error(1, "x"));
  EXPECT_FALSE(env.ListDirectory(dir.path(), &names));
  EXPECT_TRUE(names.empty());

  EXPECT_EQ(env.GetEnv("PATH"), std::nullopt);  // the host's environment stays out
  env.environment["MG"] = "C:\\MG\\";
  EXPECT_EQ(env.GetEnv("MG"), "C:\\MG\\");
  env.monotonicMillis = 100;
  env.SleepMillis(10);
  env.SleepMillis(10);
  // 100 + 10 + 10: sleeping only moves the fake clock.
  EXPECT_EQ(env.MonotonicMillis(), 120u);
  EXPECT_EQ(env.sleeps, (std::vector<unsigned>{10, 10}));
  env.now = {1999, 12, 31, 23, 59, 58};
  EXPECT_EQ(env.LocalNow().year, 1999);
  EXPECT_EQ(env.LocalNow().second, 58);
}

TEST(TempDirTest, RemovesItsTreeWhenDestroyed) {
  std::string path;
  {
    TempDir t;
    path = t.path();
    EXPECT_EQ(DefaultEnv().Stat(path), EntryKind::kDirectory);
    // A subdirectory with a file in it makes sure that removal goes through the whole tree, as a
    // plain rmdir would fail here.
    ASSERT_EQ(::mkdir(t.File("SUB").c_str(), 0755), 0);
    FileHandle f = NO_FILE;
    ASSERT_TRUE(DefaultEnv().Create(t.File("SUB/F.DAT"), &f).ok());
    ASSERT_TRUE(DefaultEnv().Close(f).ok());
    // The unnamed TempDir lives until the end of this statement, so two directories exist at once
    // and must have different names.
    EXPECT_NE(TempDir().path(), path);
  }
  EXPECT_EQ(DefaultEnv().Stat(path), EntryKind::kMissing);
}

}  // namespace
}  // namespace kora
