#include "journal/journal_paths.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

TEST(JournalPathsTest, KeptRelativeToTheJournalAndBack) {
  struct Case {
    const char* journal;
    const char* host;
    const char* kept;
  };
  const Case cases[] = {
      {"/b/C/BBS/DATA/KORA.JNL", "/b/C/BBS/DATA/USERS.DAT", "./USERS.DAT"},
      {"/b/C/BBS/DATA/KORA.JNL", "/b/C/BBS/MSGS/EMAIL.JHR", "../MSGS/EMAIL.JHR"},
      {"/b/C/BBS/DATA/KORA.JNL", "/x/AREA.MSI", "../../../../x/AREA.MSI"},
      {"/b//C/./DATA/KORA.JNL", "/b/C/DATA//USERS.DAT", "./USERS.DAT"},
      {"DATA/KORA.JNL", "MSGS/A.JHR", "../MSGS/A.JHR"},
      {"/b/DATA/KORA.JNL", "MSGS/A.JHR", "MSGS/A.JHR"},        // one relative: kept as it is
      {"/b/DATA/KORA.JNL", "/b/X/../A.JHR", "/b/X/../A.JHR"},  // climbs: kept as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.journal) + " " + c.host);
    EXPECT_EQ(PathInJournal(c.journal, c.host), c.kept);
    EXPECT_EQ(NormalPath(PathFromJournal(c.journal, c.kept)), NormalPath(c.host));
  }
  // The same run on a board somewhere else reads the same.
  EXPECT_EQ(PathInJournal("/one/DATA/KORA.JNL", "/one/MSGS/A.JHR"),
            PathInJournal("/two/x/DATA/KORA.JNL", "/two/x/MSGS/A.JHR"));
}

}  // namespace
}  // namespace kora
