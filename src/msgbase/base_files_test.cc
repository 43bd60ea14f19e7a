/*
 * Checks which file names are chosen for a message base, and that opening them leaves files of
 * another case alone. The tests work on real files in temporary directories; Choose fills one,
 * runs ChooseBaseFiles on it and cuts the result down to bare names for comparison. Several cases
 * need names that differ only in case to exist side by side, so the temporary directory must be on
 * a case-sensitive file system.
 */
#include "msgbase/base_files.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "testing/test_env.h"
#include "testing/test_files.h"

namespace kora {
namespace {

// The order is part of the tests: expected names are listed in it, and index 2 is the .JHR file.
const std::vector<std::string> JAM_EXTENSIONS = {".JDX", ".JLR", ".JHR", ".JDT"};
// The open test below relies on index 1 being .SQL and index 2 being .SQD.
const std::vector<std::string> SQUISH_EXTENSIONS = {".SQI", ".SQL", ".SQD"};

// The names chosen for the base at <dir>/<base>, with the directory's files.
struct Choice {
  std::vector<std::string> names;
  std::vector<bool> exists;
  std::string note;
};

// Every file gets one byte of content, as the choice depends on names and not on what the files
// hold.
Choice Choose(const std::vector<std::string>& files, const std::string& base,
              const std::vector<std::string>& extensions) {
  TempDir dir;
  for (const std::string& f : files) std::ofstream(dir.File(f)) << "x";
  TestEnv env;
  BaseFileChoice c = ChooseBaseFiles(env, HostRootBoardDrives(), dir.path() + "/" + base, extensions);
  Choice out;
  for (const BaseFile& f : c.files) {
    // With these drives a DOS path and its host path are the same string, so a name cut from one
    // holds for both.
    EXPECT_EQ(f.dosPath, dir.path() + "/" + f.dosPath.substr(f.dosPath.find_last_of('/') + 1));
    EXPECT_EQ(f.hostPath, f.dosPath);
    out.names.push_back(f.dosPath.substr(f.dosPath.find_last_of('/') + 1));
    out.exists.push_back(f.exists);
  }
  out.note = c.duplicateNote;
  return out;
}

// Each case has at most one set of the base's own files, so what varies is the case taken from
// that set or, without one, from the neighbours.
TEST(ChooseBaseFilesTest, CreatedFilesFollowTheCaseOfTheirNeighbours) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string base;
    std::vector<std::string> want;  // .JDX .JLR .JHR .JDT
  };
  const Case cases[] = {
      {"empty directory", {}, "EMAIL", {"EMAIL.jdx", "EMAIL.jlr", "EMAIL.jhr", "EMAIL.jdt"}},
      {"no base of the format", {"EMAIL.MSI", "ECHO.SQD", "README"}, "Email",
       {"Email.jdx", "Email.jlr", "Email.jhr", "Email.jdt"}},
      {"lower-case neighbours", {"echo.jhr", "echo.jdx"}, "EMAIL",
       {"EMAIL.jdx", "EMAIL.jlr", "EMAIL.jhr", "EMAIL.jdt"}},
      {"upper-case neighbours", {"ECHO.JHR", "ECHO.JDX", "LOCAL.JDT"}, "email",
       {"email.JDX", "email.JLR", "email.JHR", "email.JDT"}},
      {"neighbours of both cases", {"ECHO.JHR", "local.jhr"}, "EMAIL",
       {"EMAIL.jdx", "EMAIL.jlr", "EMAIL.jhr", "EMAIL.jdt"}},
      {"neighbours of neither case", {"ECHO.Jhr"}, "EMAIL",
       {"EMAIL.jdx", "EMAIL.jlr", "EMAIL.jhr", "EMAIL.jdt"}},
      // The base's own files decide, over the neighbours; the base name is
      // spelled as they spell it.
      {"part of the base, upper case", {"email.JHR", "echo.jhr"}, "EMAIL",
       {"email.JDX", "email.JLR", "email.JHR", "email.JDT"}},
      {"part of the base, lower case", {"Email.jdx", "ECHO.JHR"}, "EMAIL",
       {"Email.jdx", "Email.jlr", "Email.jhr", "Email.jdt"}},
      {"the whole base, as it is", {"EMAIL.JDX", "EMAIL.JLR", "EMAIL.JHR", "EMAIL.JDT"}, "email",
       {"EMAIL.JDX", "EMAIL.JLR", "EMAIL.JHR", "EMAIL.JDT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Choice got = Choose(c.files, c.base, JAM_EXTENSIONS);
    EXPECT_EQ(got.names, c.want);
    // A chosen name must be reported as existing exactly when the case created a file spelled that
    // way, letter case included.
    for (size_t i = 0; i < got.names.size(); ++i) {
      const bool there = std::find(c.files.begin(), c.files.end(), got.names[i]) != c.files.end();
      EXPECT_EQ(got.exists[i], there) << got.names[i];
    }
    // A note here would mean that neighbours or a partly present base were mistaken for a second
    // set.
    EXPECT_EQ(got.note, "");
  }
  // Squish: the message API appends lower-case .sqd and .sqi and makes no .sql.
  EXPECT_EQ(Choose({"SQNEW.sqd", "SQNEW.sqi"}, "SQNEW", SQUISH_EXTENSIONS).names,
            (std::vector<std::string>{"SQNEW.sqi", "SQNEW.sql", "SQNEW.sqd"}));
  // With no file to follow, the base name stays as asked for, mixed case included.
  EXPECT_EQ(Choose({}, "SqNew", SQUISH_EXTENSIONS).names,
            (std::vector<std::string>{"SqNew.sqi", "SqNew.sql", "SqNew.sqd"}));
}

TEST(ChooseBaseFilesTest, TwoSetsOfOneBaseWorkOnTheLowerCaseOneAndSaySo) {
  // The state an older run leaves: its upper-case set, and the one a tosser
  // made beside it and tossed into.
  Choice squish = Choose({"SQNEW.SQD", "SQNEW.SQI", "SQNEW.SQL", "SQNEW.sqd", "SQNEW.sqi"}, "SQNEW",
                         SQUISH_EXTENSIONS);
  // The missing .sql gets a lower-case name although SQNEW.SQL exists, since that file belongs to
  // the other set.
  EXPECT_EQ(squish.names, (std::vector<std::string>{"SQNEW.sqi", "SQNEW.sql", "SQNEW.sqd"}));
  EXPECT_EQ(squish.exists, (std::vector<bool>{true, false, true}));
  EXPECT_NE(squish.note.find("message base "), std::string::npos);
  // The text before this point contains the temporary directory's path, which differs from run to
  // run, so only the rest is compared.
  EXPECT_EQ(squish.note.substr(squish.note.find(": worked on")),
            ": worked on SQNEW.sqi, SQNEW.sqd (lower case, the set the Linux tools use); left alone SQNEW.SQI, "
            "SQNEW.SQL, SQNEW.SQD");

  // Three sets, in byte order EMAIL, Email and email. The last is chosen for its lower-case
  // extension, although the base was asked for as "Email". In the note commas separate the files
  // of a set and semicolons the sets.
  Choice jam = Choose({"EMAIL.JHR", "EMAIL.JDX", "email.jhr", "Email.JDT"}, "Email", JAM_EXTENSIONS);
  EXPECT_EQ(jam.names, (std::vector<std::string>{"email.jdx", "email.jlr", "email.jhr", "email.jdt"}));
  EXPECT_EQ(jam.note.substr(jam.note.find(": worked on")),
            ": worked on email.jhr (lower case, the set the Linux tools use); left alone EMAIL.JDX, "
            "EMAIL.JHR; Email.JDT");

  // Without a lower-case set, the first in name order.
  Choice upper = Choose({"email.JHR", "EMAIL.JHR"}, "EMAIL", JAM_EXTENSIONS);
  // 'E' sorts before 'e', so EMAIL comes first; the note then lacks the remark about lower case.
  EXPECT_EQ(upper.names[2], "EMAIL.JHR");
  EXPECT_EQ(upper.note.substr(upper.note.find(": worked on")), ": worked on EMAIL.JHR; left alone email.JHR");
}

// The extension stays in upper case as passed in, because no case is chosen without a listing. The
// empty host path is what sends OpenOrCreateBaseFile to the DOS path.
TEST(ChooseBaseFilesTest, AMissingDirectoryKeepsThePathAsGiven) {
  TempDir dir;
  TestEnv env;
  BaseFileChoice c = ChooseBaseFiles(env, HostRootBoardDrives(), dir.path() + "/NODIR/EMAIL", SQUISH_EXTENSIONS);
  ASSERT_EQ(c.files.size(), 3u);
  EXPECT_EQ(c.files[0].dosPath, dir.path() + "/NODIR/EMAIL.SQI");
  EXPECT_EQ(c.files[0].hostPath, "");
}

TEST(OpenOrCreateBaseFileTest, NeverTakesAFileWhoseNameDiffersInCase) {
  TempDir dir;
  TestEnv env;
  // The content is there to be read back: opening this file by mistake and truncating it would
  // lose the four bytes.
  std::ofstream(dir.File("BASE.SQL")) << "keep";
  std::ofstream(dir.File("BASE.sqd")) << "x";
  // BASE.sqd alone forms the lower-case set and BASE.SQL the upper-case one, so .SQI and .SQL are
  // both missing from the chosen set.
  BaseFileChoice c = ChooseBaseFiles(env, HostRootBoardDrives(), dir.File("BASE"), SQUISH_EXTENSIONS);
  std::optional<RecordFile> file;
  // The lower-case set is worked on: its missing .sql is created beside BASE.SQL.
  EXPECT_TRUE(OpenOrCreateBaseFile(env, HostRootBoardDrives(), file, c.files[1], 4, 2, "test"));
  file->Close();
  EXPECT_EQ(testfiles::ReadFile(dir.File("BASE.SQL")), (testfiles::Bytes{'k', 'e', 'e', 'p'}));
  struct stat st;
  // Asks the system directly instead of going through `env`, to show that the new file is really
  // on disk under the lower-case name.
  EXPECT_EQ(::stat(dir.File("BASE.sql").c_str(), &st), 0);
  // The same optional is used again: the function discards the earlier RecordFile before it makes
  // the new one. False means that the existing file was opened, not created.
  EXPECT_FALSE(OpenOrCreateBaseFile(env, HostRootBoardDrives(), file, c.files[2], 1, 2, "test"));
  EXPECT_EQ(file->hostPath(), dir.File("BASE.sqd"));
}

}  // namespace
}  // namespace kora
