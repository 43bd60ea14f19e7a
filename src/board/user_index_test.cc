/*
 * Checks how index entries decode their bytes, and that detaching an entry alters its record
 * number and nothing else, first in memory and then through a read, change and write on disk.
 */
#include "board/user_index.h"

#include <gtest/gtest.h>

#include "testing/test_files.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using testfiles::Bytes;
using testfiles::PutText;

TEST(UserIndexTest, NameEntryFields) {
  UserNameIndexEntry e;
  PutText(e.bytes.data(), 0, "Bob Smith");
  // Low byte first: 0x34 at 37 and 0x12 at 38 make 0x1234.
  e.bytes[37] = 0x34;
  e.bytes[38] = 0x12;
  EXPECT_EQ(e.name(), "Bob Smith");
  EXPECT_EQ(e.recordNumber(), 0x1234);

  // A length byte above 36 gives the 36 characters the field holds.
  for (int i = 1; i <= 36; ++i) e.bytes[i] = 'n';
  // Forty characters would take in the record number at 37 and 38 and run past the 39-byte entry.
  e.bytes[0] = 40;
  EXPECT_EQ(e.name(), std::string(36, 'n'));
}

TEST(UserIndexTest, IdEntryFields) {
  UserIdIndexEntry e;
  PutI32(&e.bytes[0], -2);
  PutI16(&e.bytes[4], 300);
  EXPECT_EQ(e.userNumber(), -2);
  EXPECT_EQ(e.recordNumber(), 300);
}

TEST(UserIndexTest, DetachingChangesOnlyTheRecordNumber) {
  UserNameIndexEntry name;
  // The bytes run from 1 to 39, none of them 0xFF, so a stray write would show.
  for (size_t i = 0; i < name.bytes.size(); ++i) name.bytes[i] = static_cast<uint8_t>(i + 1);
  UserNameIndexEntry nameBefore = name;
  name.setRecordNumber(-1);
  Bytes expected(nameBefore.bytes.begin(), nameBefore.bytes.end());
  // -1 as a 16-bit number is 0xFFFF, hence two bytes of 0xFF.
  expected[37] = expected[38] = 0xFF;
  EXPECT_EQ(Bytes(name.bytes.begin(), name.bytes.end()), expected);

  UserIdIndexEntry id;
  for (size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<uint8_t>(i + 1);
  id.setRecordNumber(-1);
  EXPECT_EQ(Bytes(id.bytes.begin(), id.bytes.end()), (Bytes{1, 2, 3, 4, 0xFF, 0xFF}));
}

// The repair reads an entry, detaches it and writes it back: the bytes behind
// the name's used length survive on disk.
TEST(UserIndexTest, WriteBackKeepsBytesBehindTheName) {
  TempDir dir;
  TestEnv env;
  // The filler is not zero, so clearing the bytes behind "Al", offsets 3 to 36, would be noticed.
  Bytes record(USER_NAME_INDEX_SIZE, 0x3C);
  PutText(record.data(), 0, "Al");
  record[37] = 5;
  record[38] = 0;
  testfiles::WriteFile(dir.File("USERS.IDX"), record);
  UserNameIndex index(env);
  index.Open(testfiles::ConfigWithDataPath(dir.path() + "/"));
  ASSERT_TRUE(index.Read(0));
  EXPECT_EQ(index.entry.name(), "Al");
  index.entry.setRecordNumber(-1);
  ASSERT_TRUE(index.Write(0));
  index.Close();
  record[37] = record[38] = 0xFF;
  EXPECT_EQ(testfiles::ReadFile(dir.File("USERS.IDX")), record);
}

}  // namespace
}  // namespace kora
