/*
 * Checks that the user record's accessors look at the right bytes with the right width and sign,
 * that out-of-range lengths, flags and votes stay inside their fields, and that a deletion touches
 * just its own fields. The last two tests go through UserFile and a real file: one reads, marks
 * and rewrites a record and compares the whole file byte by byte, the other checks how the path is
 * built.
 */
#include "board/user_record.h"

#include <gtest/gtest.h>

#include <set>

#include "testing/test_files.h"
#include "board/user_file.h"
#include "testing/test_env.h"

namespace kora {
namespace {

using testfiles::PutText;

TEST(UserRecordTest, FieldsAtTheirOffsets) {
  UserRecord r;
  PutText(r.bytes.data(), 0, "The Handle");
  PutText(r.bytes.data(), 37, "Real Name");
  PutText(r.bytes.data(), 74, "1 Main St");
  PutText(r.bytes.data(), 105, "Springfield");
  PutText(r.bytes.data(), 147, "555-1234");
  PutText(r.bytes.data(), 168, "555-9876");
  PutI32(&r.bytes[210], -123456789);
  PutText(r.bytes.data(), 232, "06/15/70");
  r.bytes[241] = 'F';
  r.bytes[452] = 3;
  r.bytes[456] = 0x24;
  r.bytes[457] = 0x03;
  r.bytes[459] = 200;
  PutI32(&r.bytes[471], 0x12345678);
  PutU32(&r.bytes[478], 0xCAFEBABE);
  // Values above 32767 show that the field is unsigned: read as signed, 0xFFFE would be -2, and
  // the 40000 below would be -25536.
  PutU16(&r.bytes[506], 0xFFFE);
  PutI32(&r.bytes[646], -7);
  PutU16(&r.bytes[656], 40000);
  PutI16(&r.bytes[658], -5);

  EXPECT_EQ(r.handle(), "The Handle");
  EXPECT_EQ(r.realName(), "Real Name");
  EXPECT_EQ(r.address(), "1 Main St");
  EXPECT_EQ(r.location(), "Springfield");
  EXPECT_EQ(r.voicePhone(), "555-1234");
  EXPECT_EQ(r.dataPhone(), "555-9876");
  EXPECT_EQ(r.lastOnTime(), -123456789);
  EXPECT_EQ(r.birthDate(), "06/15/70");
  EXPECT_EQ(r.sex(), 'F');
  EXPECT_EQ(r.modeCode(), 3);
  EXPECT_EQ(r.optionBits(), 0x24);
  EXPECT_EQ(r.statusFlags(), 0x03);
  EXPECT_EQ(r.securityLevel(), 200);
  EXPECT_EQ(r.userNumber(), 0x12345678);
  EXPECT_EQ(r.deleteMarker(), 0xCAFEBABEu);
  EXPECT_EQ(r.mCount(), 0xFFFE);
  EXPECT_EQ(r.pCount(), -7);
  EXPECT_EQ(r.timesCalled(), 40000);
  EXPECT_EQ(r.tCount(), -5);
}

TEST(UserRecordTest, HandleOfFullLengthAndOverlongLengthByte) {
  UserRecord r;
  std::string full(36, 'H');
  PutText(r.bytes.data(), 0, full);
  EXPECT_EQ(r.handle(), full);
  r.bytes[37 + 1] = 'x';  // first character of realName
  // The handle owns offsets 0 to 36. Without the limit, 200 characters would run on through the
  // real name and the fields behind it.
  r.bytes[0] = 200;       // a length byte beyond the field stops at the field
  EXPECT_EQ(r.handle(), full);
}

TEST(UserRecordTest, FlagSetsAndVotes) {
  UserRecord r;
  // A letter's byte is code / 8 - 8 and its bit code % 8: 'A' is 65, giving byte 0 and bit 1; 'Z'
  // is 90, giving byte 3 and bit 2.
  r.bytes[463] = 0x02;      // 'A': byte 0 bit 1
  r.bytes[463 + 3] = 0x04;  // 'Z': byte 3 bit 2
  r.bytes[467] = 0x01;      // '@' in flags2
  // 14 / 8 = 1 and 14 % 8 = 6, so the member is bit 6 of byte 461.
  r.bytes[461] = 0x40;      // AC member 14, the no-deletion flag
  r.bytes[664] = 2;
  r.bytes[693] = 14;
  EXPECT_TRUE(r.flag1('A'));
  EXPECT_TRUE(r.flag1('Z'));
  EXPECT_FALSE(r.flag1('B'));
  EXPECT_FALSE(r.flag1('Y'));
  EXPECT_TRUE(r.flag2('@'));
  // 97 / 8 - 8 is 4, so without the range test this would look at offset 471, in the user number.
  EXPECT_FALSE(r.flag2('a'));  // code 97: not a member
  EXPECT_TRUE(r.acFlag(AC_NO_DELETION));
  EXPECT_FALSE(r.acFlag(13));
  EXPECT_FALSE(r.acFlag(24));
  EXPECT_EQ(r.vote(0), 2);
  // Question 29 is offset 693, the last byte of the record; question 30 would be one past it.
  EXPECT_EQ(r.vote(29), 14);
  // Questions the record has no byte for read as no vote.
  EXPECT_EQ(r.vote(30), 0);
  EXPECT_EQ(r.vote(-1), 0);
}

// A record read, marked deleted and written back differs on disk in exactly
// the deleted bit, the user number and the delete marker.
TEST(UserRecordTest, DeletionChangesExactlyNineBytesOnDisk) {
  TempDir dir;
  TestEnv env;
  UserRecord original;
  for (size_t i = 0; i < USER_RECORD_SIZE; ++i) original.bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  original.bytes[457] = 0x01;  // locked out, not yet deleted
  // No byte of this number is 0 and no byte of the marker below is 0xFF, so the deletion changes
  // all four bytes of both. With the status byte that makes nine.
  PutI32(&original.bytes[471], 0x01020304);
  PutU32(&original.bytes[478], 0x10203040);
  PutText(original.bytes.data(), 0, "Bob");  // bytes behind the short handle are kept
  testfiles::Bytes fixture(original.bytes.begin(), original.bytes.end());
  // A second copy makes the deleted record number 1, so the test also catches a write that lands
  // on record 0.
  fixture.insert(fixture.end(), original.bytes.begin(), original.bytes.end());
  testfiles::WriteFile(dir.File("USERS.DAT"), fixture);

  UserFile users(env);
  users.Open(testfiles::ConfigWithDataPath(dir.path() + "/"));
  UserRecord r;
  ASSERT_TRUE(users.Read(1, r));
  r.MarkDeleted();
  ASSERT_TRUE(users.Write(1, r));
  users.Close();

  testfiles::Bytes after = testfiles::ReadFile(dir.File("USERS.DAT"));
  // The loop below indexes both arrays by the new size, so a difference in length has to stop the
  // test here.
  ASSERT_EQ(after.size(), fixture.size());
  std::set<size_t> changed;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] != fixture[i]) changed.insert(i);
  }
  const size_t base = USER_RECORD_SIZE;
  EXPECT_EQ(changed, (std::set<size_t>{base + 457, base + 471, base + 472, base + 473, base + 474,
                                       base + 478, base + 479, base + 480, base + 481}));
  EXPECT_EQ(after[base + 457], 0x03);
  EXPECT_EQ(GetI32(&after[base + 471]), 0);
  EXPECT_EQ(GetU32(&after[base + 478]), 0xFFFFFFFFu);
}

TEST(UserFileTest, DataPathIsJoinedWithNothingInBetween) {
  // The path ends in "BBS" without a separator, so the name becomes "BBSUSERS.DAT". An added
  // separator would lead to a file that does not exist, and the open would fail.
  TempDir dir;
  TestEnv env;
  testfiles::WriteFile(dir.File("BBSUSERS.DAT"), testfiles::NumberedRecords(USER_RECORD_SIZE, 1));
  UserFile users(env);
  users.Open(testfiles::ConfigWithDataPath(dir.path() + "/BBS"));
  EXPECT_EQ(users.RecordCount(), 1);
  users.Close();
}

}  // namespace
}  // namespace kora
