/*
 * Checks the two path resolvers against real directory trees made under a temporary directory,
 * with the drive variables set in the test environment. The first fixture covers the sysop's paths
 * through ResolveDosPath: mapping, case-insensitive lookup, names that match nothing and unmapped
 * drives. The second passes the result of LocateBoard to ResolveBoardPath and checks where ".."
 * and a leading separator lead. Expected values are exact host texts, so they also pin the
 * spelling and the slashes of the result. The current directory belongs to the whole process, so
 * tests that change it put it back before checking their results.
 */
#include "platform/dos_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "testing/test_env.h"

namespace kora {
namespace {

class DosPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parents are listed before their children because mkdir makes one level at a time.
    for (const char* d : {"BBS", "BBS/DATA", "bbs2", "bbs2/data", "twin"}) MakeDir(d);
    // The two files in twin differ only in case, so this fixture needs a host file system that
    // tells case apart.
    for (const char* f : {"BBS/DATA/USERS.DAT", "bbs2/data/users.dat", "twin/USERS.DAT",
                          "twin/Users.dat"}) {
      std::ofstream(root.File(f)) << "x";
    }
    env.environment["KORA_DRIVE_C"] = root.path();
    env.environment["KORA_DRIVE_D"] = root.path() + "/bbs2/";
    // Set but empty: the hint test expects this to count as unmapped, just like a variable that is
    // not there.
    env.environment["KORA_DRIVE_E"] = "";
  }
  // ASSERT_EQ returns only from the function it stands in, so a failed mkdir is recorded here but
  // does not stop SetUp.
  void MakeDir(const std::string& name) { ASSERT_EQ(::mkdir(root.File(name).c_str(), 0755), 0); }
  // The root directory as a DOS path of the current drive.
  std::string DosRoot() const {
    std::string p = root.path();
    // Only the separators change: a root of "/tmp/a" would become "\tmp\a", which has no drive
    // letter and so starts at the host's root.
    for (char& c : p) c = c == '/' ? '\\' : c;
    return p;
  }

  TempDir root;
  TestEnv env;
};

TEST_F(DosPathTest, MapsDrivesSeparatorsAndCase) {
  const std::string r = root.path();
  struct Case {
    std::string dos;
    std::string host;
  };
  // Each result shows the host's own spelling: BBS2 becomes bbs2 because only that directory
  // exists. Runs of separators shrink to one, but a single trailing one is kept, as in "/BBS/".
  // "C:BBS\DATA" starts at the drive's root even without a separator after the colon. Drive D's
  // variable ends in "/", yet no double slash appears. In twin, "users.dat" has no exact match,
  // and "USERS.DAT" sorts before "Users.dat" because capitals come first in ASCII.
  const Case cases[] = {
      {"C:\\BBS\\DATA\\USERS.DAT", r + "/BBS/DATA/USERS.DAT"},
      {"c:/BBS/DATA/USERS.DAT", r + "/BBS/DATA/USERS.DAT"},
      {"C:\\BBS2\\DATA\\USERS.DAT", r + "/bbs2/data/users.dat"},
      {"C:\\bbs/Data\\Users.Dat", r + "/BBS/DATA/USERS.DAT"},
      {"C:\\\\BBS\\\\\\DATA//USERS.DAT", r + "/BBS/DATA/USERS.DAT"},
      {"C:BBS\\DATA", r + "/BBS/DATA"},
      {"C:\\BBS\\", r + "/BBS/"},
      {"C:", r},
      {"D:\\DATA\\USERS.DAT", r + "/bbs2/data/users.dat"},
      // Nothing of that name: kept as given, so a created file gets this name.
      {"C:\\BBS2\\DATA\\NEW.Msi", r + "/bbs2/data/NEW.Msi"},
      {"C:\\NODIR\\Sub\\X.DAT", r + "/NODIR/Sub/X.DAT"},
      // Two names differing only in case: the first in sorted order, every time.
      {"C:\\TWIN\\users.dat", r + "/twin/USERS.DAT"},
      {"C:\\TWIN\\Users.dat", r + "/twin/Users.dat"},
      // No drive: from the host root.
      {DosRoot() + "\\bbs\\data\\users.dat", r + "/BBS/DATA/USERS.DAT"},
      {"/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    ResolvedPath p = ResolveDosPath(env, c.dos);
    ASSERT_TRUE(p.status.ok()) << p.status.hostText;
    EXPECT_EQ(p.hostPath, c.host);
  }
}

TEST_F(DosPathTest, UnmappedDriveIsPathNotFoundWithAHint) {
  struct Case {
    std::string dos;
    std::string hint;
  };
  // The hint names the drive in upper case even when the path has a lower-case "f:".
  const Case cases[] = {
      {"F:\\BBS\\USERS.DAT",
       "drive F: is not mapped; set KORA_DRIVE_F to the host directory of drive F:"},
      {"f:USERS.DAT", "drive F: is not mapped; set KORA_DRIVE_F to the host directory of drive F:"},
      {"E:\\X", "drive E: is not mapped; set KORA_DRIVE_E to the host directory of drive E:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos);
    ResolvedPath p = ResolveDosPath(env, c.dos);
    EXPECT_EQ(p.status.dosError, ERR_PATH_NOT_FOUND);
    EXPECT_EQ(p.status.hostText, c.hint);
  }
}

TEST_F(DosPathTest, RelativePathsStartAtTheCurrentDirectory) {
  char saved[PATH_MAX];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  // The lookups read the directory that is current at the time of the call, so all three run
  // between the two chdir calls.
  ASSERT_EQ(::chdir(root.File("BBS").c_str()), 0);
  ResolvedPath data = ResolveDosPath(env, "data\\users.dat");
  ResolvedPath fresh = ResolveDosPath(env, "New.Dat");
  ResolvedPath up = ResolveDosPath(env, "..\\BBS2\\data");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(data.hostPath, "DATA/USERS.DAT");
  EXPECT_EQ(fresh.hostPath, "New.Dat");
  // ".." passes through unchanged, and BBS2 is then matched in the parent, where the directory is
  // named bbs2.
  EXPECT_EQ(up.hostPath, "../bbs2/data");
}

// Only the part that exists takes the host's spelling: "bbs\data" becomes BBS/DATA, while
// Fresh.Msi keeps its mixed case through Create.
TEST_F(DosPathTest, ACreatedFileKeepsTheNameAsGiven) {
  ResolvedPath p = ResolveDosPath(env, "C:\\bbs\\data\\Fresh.Msi");
  ASSERT_TRUE(p.status.ok());
  FileHandle f = NO_FILE;
  ASSERT_TRUE(env.Create(p.hostPath, &f).ok());
  ASSERT_TRUE(env.Close(f).ok());
  EXPECT_EQ(env.Stat(root.File("BBS/DATA/Fresh.Msi")), EntryKind::kFile);
  // And is found again under any case.
  EXPECT_EQ(ResolveDosPath(env, "C:\\BBS\\DATA\\FRESH.MSI").hostPath,
            root.File("BBS/DATA/Fresh.Msi"));
}

// Paths read from the board's files stay on the mapped drives. Drive C is
// <root>/C, D is <root>/D; <root>/OUT lies on no drive.
class BoardPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"C", "C/BBS", "C/BBS/DATA", "D", "OUT", "ELSEWHERE"}) {
      ASSERT_EQ(::mkdir(root.File(d).c_str(), 0755), 0);
    }
    std::ofstream(root.File("C/BBS/DATA/USERS.DAT")) << "x";
    env.environment["KORA_DRIVE_C"] = root.File("C");
    // The trailing slash is deliberate input: LocateBoard hands it back in currentRoot, while
    // resolved paths must not get a second one.
    env.environment["KORA_DRIVE_D"] = root.File("D") + "/";
  }
  TempDir root;
  TestEnv env;
};

TEST_F(BoardPathTest, StaysOnTheDrives) {
  const std::string c = root.File("C"), d = root.File("D");
  const BoardDrives board = LocateBoard(env, "C:\\BBS\\");
  // The cases with a leading separator build on this root, so the test stops here if it is wrong.
  ASSERT_EQ(board.currentRoot, c);
  struct Case {
    std::string dos;
    std::string host;
  };
  // In "C:\BBS\DATA\..\..\..\OUT\X.MSI" the first two ".." undo DATA and BBS, and the third is
  // dropped at the root. That leaves OUT\X.MSI below C, not the real OUT directory beside it. C
  // has no OUT, so the name is kept as given. "C:\..\" leaves no component at all and gives the
  // root without a trailing slash.
  const Case cases[] = {
      {"C:\\BBS\\DATA\\USERS.DAT", c + "/BBS/DATA/USERS.DAT"},
      // ".." at the root stays at the root, however many.
      {"C:\\..\\MSGS\\", c + "/MSGS/"},
      {"C:\\..\\..\\..\\..\\OUT\\EMAIL.JHR", c + "/OUT/EMAIL.JHR"},
      // Below the root it climbs as far as the root.
      {"C:\\BBS\\DATA\\..\\..\\..\\OUT\\X.MSI", c + "/OUT/X.MSI"},
      {"C:\\BBS\\..\\BBS\\.\\DATA\\USERS.DAT", c + "/BBS/DATA/USERS.DAT"},
      {"C:..\\OUT\\X", c + "/OUT/X"},
      {"D:\\..\\..\\X.SQD", d + "/X.SQD"},
      // A leading separator is the board's drive; "/" separates as well.
      {"\\BBS\\DATA\\USERS.DAT", c + "/BBS/DATA/USERS.DAT"},
      {"\\..\\..\\OUT\\ECHO.SQD", c + "/OUT/ECHO.SQD"},
      {"/bbs/Data/../data/users.dat", c + "/BBS/DATA/USERS.DAT"},
      {"\\\\..\\OUT", c + "/OUT"},
      {"C:\\..\\", c},
      // A name made of dots is a name.
      {"C:\\...\\..X", c + "/.../..X"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dos);
    ResolvedPath p = ResolveBoardPath(env, board, k.dos);
    ASSERT_TRUE(p.status.ok()) << p.status.hostText;
    EXPECT_EQ(p.hostPath, k.host);
  }
  // The sysop's own paths keep their meaning.
  EXPECT_EQ(ResolveDosPath(env, "C:\\..\\OUT").hostPath, c + "/../OUT");
  // OUT lies on no drive, but a sysop's path may still name it; ResolveBoardPath would take the
  // same text as starting at the board's drive.
  EXPECT_EQ(ResolveDosPath(env, root.File("OUT")).hostPath, root.File("OUT"));
}

TEST_F(BoardPathTest, LeadingSeparatorOffTheDrivesIsPathNotFound) {
  // The directory exists but is on neither drive. Its trailing "/" must come back in the error
  // text, which quotes the directory exactly as given.
  const BoardDrives board = LocateBoard(env, root.File("ELSEWHERE") + "/");
  EXPECT_EQ(board.currentRoot, "");
  for (const char* dos : {"\\BBS\\DATA\\USERS.DAT", "/OUT/X"}) {
    SCOPED_TRACE(dos);
    ResolvedPath p = ResolveBoardPath(env, board, dos);
    EXPECT_EQ(p.status.dosError, ERR_PATH_NOT_FOUND);
    EXPECT_EQ(p.status.hostText,
              "a path without a drive letter starts at the board's drive, but the board directory " +
                  root.File("ELSEWHERE") +
                  "/ lies on no mapped drive; set KORA_DRIVE_<letter> (e.g. KORA_DRIVE_C) to the host "
                  "directory of the drive that holds it");
  }
  // Drive letters still lead to their drives.
  EXPECT_EQ(ResolveBoardPath(env, board, "C:\\..\\BBS").hostPath, root.File("C") + "/BBS");
  // An unmapped letter has the same error number as a missing board drive; only the hint text
  // tells them apart.
  EXPECT_EQ(ResolveBoardPath(env, board, "F:\\X").status.dosError, ERR_PATH_NOT_FOUND);
}

TEST_F(BoardPathTest, TheBoardsDriveIsTheOneThatHoldsItsDirectory) {
  struct Case {
    std::string bbsDirectory;
    std::string root;
  };
  // "C" followed by "X" starts with the text of drive C's directory but is a different directory,
  // so whole components must be compared. The path through "D/../C" belongs to C once the dots are
  // taken out. For "d:" the root comes back with the slash its variable has.
  const Case cases[] = {
      {"C:\\BBS\\", root.File("C")},
      {"d:", root.File("D") + "/"},
      {root.File("C") + "/BBS/", root.File("C")},
      {root.File("C"), root.File("C")},
      {root.File("D") + "/../C/BBS/./", root.File("C")},
      {root.File("OUT"), ""},
      {root.File("C") + "X", ""},
      {"F:\\BBS\\", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.bbsDirectory);
    EXPECT_EQ(LocateBoard(env, k.bbsDirectory).currentRoot, k.root);
  }
  // Where drives nest, the innermost holds the board.
  env.environment["KORA_DRIVE_E"] = root.File("C/BBS");
  // Both C and E hold this directory; E's root is the deeper one and wins.
  EXPECT_EQ(LocateBoard(env, root.File("C/BBS/DATA")).currentRoot, root.File("C/BBS"));
}

TEST_F(BoardPathTest, RelativePathsClimbNoFurtherThanTheCurrentDrivesRoot) {
  char saved[PATH_MAX];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(root.File("C/BBS").c_str()), 0);
  // LocateBoard records the depth of the current directory, so it has to run after the chdir.
  // C/BBS is one level below C, which gives 1.
  const BoardDrives onDrive = LocateBoard(env, "C:\\BBS\\");
  // At depth 1 the first ".." is kept and reaches C's root; the other two are dropped, leaving
  // "../OUT/X".
  ResolvedPath up = ResolveBoardPath(env, onDrive, "..\\..\\..\\OUT\\X");
  ResolvedPath down = ResolveBoardPath(env, onDrive, "data\\users.dat");
  ASSERT_EQ(::chdir(root.File("OUT").c_str()), 0);
  // Located again from OUT: the board is the same, but the current directory is on no drive, so
  // the depth is -1 and ".." is not limited.
  const BoardDrives offDrive = LocateBoard(env, "C:\\BBS\\");
  ResolvedPath free = ResolveBoardPath(env, offDrive, "..\\C\\BBS");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(onDrive.currentDepth, 1);
  EXPECT_EQ(up.hostPath, "../OUT/X");
  EXPECT_EQ(down.hostPath, "DATA/USERS.DAT");
  // A current directory on no drive: relative paths mean what they say.
  EXPECT_EQ(offDrive.currentDepth, -1);
  EXPECT_EQ(free.hostPath, "../C/BBS");
}

}  // namespace
}  // namespace kora
