#include "journal/undo.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

// A left-alone line names the record in the sysop's terms; the offset is
// only a detail in a file without fixed records.
TEST(UndoTest, RecordAtNamesTheRecordAndItsUser) {
  JournalUsers users;
  users.byRecord[3] = {4, "Dan"};
  users.byNumber[4] = "Dan";
  users.byRecord[5] = {6, "|04Red"};  // a bar would read as a colour code on the screen
  struct Case {
    std::string path;
    int64_t offset;
    Text expected;
  };
  const Case cases[] = {
      {"/b/DATA/USERS.DAT", 3 * 694 + 1, "record 3 (user 4, Dan)"},
      {"/b/DATA/users.dat", 3 * 694, "record 3 (user 4, Dan)"},
      {"/b/DATA/USERS.DAT", 2 * 694, "record 2"},  // not a user the run deleted
      {"/b/MSGS/EMAIL.MSI", 4 * 2, "record 4 (user 4, Dan)"},
      {"/b/DATA/USERS.DAT", 5 * 694, "record 5 (user 6, \xB3" "04Red)"},
      {"/b/MSGS/EMAIL.MSI", 9 * 2 + 1, "record 9 (user 9)"},
      {"/b/DATA/USERID.IDX", 6 * 7, "record 7"},
      {"/b/DATA/VOTING.DAT", 1174 + 10, "record 1"},
      {"/b/MSGS/EMAIL.JHR", 1388, "offset 1388"},
      {"/b/MSGS/AREA.SQD", 256, "offset 256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.offset));
    EXPECT_EQ(RecordAt(c.path, c.offset, users), c.expected);
  }
}

}  // namespace
}  // namespace kora
