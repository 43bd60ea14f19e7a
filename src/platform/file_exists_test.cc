/*
 * Tests the file checks on a temporary directory mapped as drive C, and the wildcard matcher on
 * bare names. The tables mix files that count with entries that must not: a directory, a FIFO and
 * names beginning with a dot. A further test sets FileExists against BoardFileExists on the same
 * unreachable paths, where the first returns false and the second throws IoFailure. The last one
 * checks ProgramDirectory with made-up paths and then on the real host.
 */
#include "platform/file_exists.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "testing/test_env.h"
#include "util/run_end.h"

namespace kora {
namespace {

TEST(FileExistsTest, FindsOnlyVisibleRegularFiles) {
  TempDir root;
  ASSERT_EQ(::mkdir(root.File("DATA").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(root.File("DATA/SUBDIR").c_str(), 0755), 0);
  for (const char* f : {"DATA/FILE.DAT", "DATA/RO.DAT", "DATA/.hidden", "DATA/lower.msi",
                        "DATA/NOEXT", "DATA/.HID.DAT"}) {
    std::ofstream(root.File(f)) << "x";
  }
  ASSERT_EQ(::chmod(root.File("DATA/RO.DAT").c_str(), 0444), 0);
  // A FIFO has a name like a data file but is not a regular one, so Stat must keep it from
  // counting.
  ASSERT_EQ(::mkfifo(root.File("DATA/PIPE.DAT").c_str(), 0644), 0);
  TestEnv env;
  env.environment["KORA_DRIVE_C"] = root.path();

  struct Case {
    std::string dos;
    bool exists;
  };
  // ".h*" splits at its dot into an empty name part and "h*", which does match ".hidden"; the file
  // is refused only because it is hidden. "*.HID" matches neither dot file, as their extensions
  // are "hidden" and "DAT". "?.DAT" fails because "?" takes at most one character and every .DAT
  // name here has a longer name part.
  const Case cases[] = {
      {"C:\\DATA\\FILE.DAT", true},
      {"C:\\data\\file.dat", true},
      {"C:\\DATA\\RO.DAT", true},
      {"C:\\DATA\\LOWER.MSI", true},
      {"C:\\DATA\\SUBDIR", false},
      {"C:\\DATA\\PIPE.DAT", false},
      {"C:\\DATA\\.hidden", false},
      {"C:\\DATA\\NONE.DAT", false},
      {"C:\\DATA\\", false},
      {"C:\\MISSING\\FILE.DAT", false},
      {"D:\\DATA\\FILE.DAT", false},  // unmapped drive
      {"C:\\DATA\\*.DAT", true},
      {"C:\\DATA\\*.msi", true},
      {"C:\\DATA\\F?LE.DAT", true},
      {"C:\\DATA\\FILE?.DAT", true},  // a trailing "?" may stand for nothing
      {"C:\\DATA\\?.DAT", false},
      {"C:\\DATA\\*.XYZ", false},
      {"C:\\DATA\\SUB*", false},   // only the directory matches
      {"C:\\DATA\\PIPE.*", false},  // only the FIFO matches
      {"C:\\DATA\\.h*", false},
      {"C:\\DATA\\*.HID", false},
      {"C:\\MISSING\\*.DAT", false},
      {"D:\\*.*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(FileExists(env, c.dos), c.exists);
  }
}

TEST(FileExistsTest, DosWildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // Both sides split at the last dot, so "A.*" compares "A" with "a.b" and fails, while "A.B.*"
  // compares "A.B" with "a.b" and matches. "USERS.*" matches "USERS" because "*" also accepts an
  // empty extension.
  const Case cases[] = {
      {"*.*", "USERS.DAT", true},  {"*.*", "NOEXT", true},      {"*", "NOEXT", true},
      {"*", "USERS.DAT", false},   {"*.DAT", "users.dat", true}, {"U*.DAT", "USERS.DAT", true},
      {"U*S.DAT", "UXYZ.DAT", true},  // the rest of a part after "*" does not count
      {"USERS.*", "USERS", true},  {"?SERS.DAT", "USERS.DAT", true}, {"USER?.DAT", "USER.DAT", true},
      {"USER?.DAT", "USERSS.DAT", false}, {"USERS.DA?", "USERS.DA", true},
      {"USERS.DAT", "USERS.DATA", false}, {"USERS", "USERS.DAT", false},
      {"A.B.*", "a.b.c", true},    {"*.C", "a.b.c", true},       {"A.*", "a.b.c", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
    EXPECT_EQ(MatchesDosWildcard(c.pattern, c.name), c.matches);
  }
}

TEST(FileExistsTest, BoardFilesOnNoMappedDriveEndTheRun) {
  TempDir root;
  // The file lies at the drive's root, so "C:\FILE.DAT" and "\FILE.DAT" both lead to it.
  std::ofstream(root.File("FILE.DAT")) << "x";
  TestEnv env;
  env.environment["KORA_DRIVE_C"] = root.path();
  const BoardDrives onDrive = LocateBoard(env, "C:\\");
  // This directory need not exist: LocateBoard compares paths as text, and no drive holds this
  // one.
  const BoardDrives offDrive = LocateBoard(env, "/nowhere/bbs/");
  EXPECT_TRUE(BoardFileExists(env, onDrive, "C:\\FILE.DAT", "Here", "FILE.DAT"));
  EXPECT_FALSE(BoardFileExists(env, onDrive, "C:\\NONE.DAT", "Here", "NONE.DAT"));
  EXPECT_TRUE(BoardFileExists(env, onDrive, "\\FILE.DAT", "Here", "FILE.DAT"));  // the board's drive
  const std::string unmapped = "drive D: is not mapped; set KORA_DRIVE_D to the host directory of drive D:";
  // The boards are held by reference, so they must outlive this table. The wildcard case shows
  // that an unmapped drive is reported before any directory is listed.
  const struct {
    const BoardDrives& board;
    const char* path;
    std::string why;
  } cases[] = {
      {onDrive, "D:\\MSGS\\EMAIL.MSI", unmapped},
      {onDrive, "d:EMAIL.MSI", unmapped},
      {onDrive, "D:\\MSGS\\*.MSI", unmapped},
      {offDrive, "\\MSGS\\EMAIL.MSI",
       "a path without a drive letter starts at the board's drive, but the board directory /nowhere/bbs/ lies "
       "on no mapped drive; set KORA_DRIVE_<letter> (e.g. KORA_DRIVE_C) to the host directory of the drive "
       "that holds it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_FALSE(FileExists(env, c.board, c.path));  // the plain test still reads it as absent
    try {
      BoardFileExists(env, c.board, c.path, "OpenSelectionFile", "EMAIL.MSI");
      // Reached only when nothing was thrown. It records a failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "read as absent";
    } catch (const IoFailure& failure) {
      EXPECT_EQ(failure.code, ERR_PATH_NOT_FOUND);
      EXPECT_EQ(failure.where, "OpenSelectionFile");
      EXPECT_EQ(failure.boardFile, "EMAIL.MSI");
      EXPECT_EQ(failure.hostText, c.why);
    }
  }
}

TEST(FileExistsTest, ProgramDirectory) {
  TestEnv env;
  struct Case {
    std::string exe;
    std::string dir;
  };
  // The result runs up to and including the last slash, so "/kora" gives "/". A path without a
  // slash gives an empty directory.
  const Case cases[] = {{"/opt/kora/bin/kora", "/opt/kora/bin/"}, {"/kora", "/"}, {"kora", ""}, {"", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    env.executablePath = c.exe;
    EXPECT_EQ(ProgramDirectory(env), c.dir);
  }
  // On the host: the directory that holds this test program.
  std::string dir = ProgramDirectory(DefaultEnv());
  // Must stop the test here, because back() on an empty string is undefined.
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // rfind with position 0 can match only at the start, so this checks that the program's path
  // begins with the directory.
  EXPECT_EQ(DefaultEnv().ExecutablePath().rfind(dir, 0), 0u);
  EXPECT_EQ(DefaultEnv().Stat(dir), EntryKind::kDirectory);
}

}  // namespace
}  // namespace kora
