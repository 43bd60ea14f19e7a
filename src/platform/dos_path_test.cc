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
    for (const char* d : {"BBS", "BBS/DATA", "bbs2", "bbs2/data", "twin"}) MakeDir(d);
    for (const char* f : {"BBS/DATA/USERS.DAT", "bbs2/data/users.dat", "twin/USERS.DAT",
                          "twin/Users.dat"}) {
      std::ofstream(root.File(f)) << "x";
    }
    env.environment["KORA_DRIVE_C"] = root.path();
    env.environment["KORA_DRIVE_D"] = root.path() + "/bbs2/";
    env.environment["KORA_DRIVE_E"] = "";
  }
  void MakeDir(const std::string& name) { ASSERT_EQ(::mkdir(root.File(name).c_str(), 0755), 0); }
  // The root directory as a DOS path of the current drive.
  std::string DosRoot() const {
    std::string p = root.path();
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
  ASSERT_EQ(::chdir(root.File("BBS").c_str()), 0);
  ResolvedPath data = ResolveDosPath(env, "data\\users.dat");
  ResolvedPath fresh = ResolveDosPath(env, "New.Dat");
  ResolvedPath up = ResolveDosPath(env, "..\\BBS2\\data");
  ASSERT_EQ(::chdir(saved), 0);
  EXPECT_EQ(data.hostPath, "DATA/USERS.DAT");
  EXPECT_EQ(fresh.hostPath, "New.Dat");
  EXPECT_EQ(up.hostPath, "../bbs2/data");
}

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

}  // namespace
}  // namespace kora
