/*
 * Checks the fixed byte positions of the voting record by writing raw bytes and reading them
 * through the accessors, then by calling the setters and comparing the raw bytes.
 */
#include "board/voting.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

TEST(VotingRecordTest, CountsAtTheirOffsets) {
  VotingRecord r;
  r.bytes[0] = 7;
  PutU16(&r.bytes[163], 0x0102);
  PutU16(&r.bytes[353], 0x0A0B);
  PutU16(&r.bytes[416], 9);
  PutU16(&r.bytes[1172], 0xBEEF);
  EXPECT_TRUE(r.questionInUse());
  EXPECT_EQ(r.totalVotes(), 0x0102);
  EXPECT_EQ(r.answerCount(1), 0x0A0B);
  EXPECT_EQ(r.answerCount(2), 9);
  EXPECT_EQ(r.answerCount(14), 0xBEEF);
  r.bytes[0] = 0;
  EXPECT_FALSE(r.questionInUse());
}

TEST(VotingRecordTest, SettersTouchOnlyTheirTwoBytes) {
  struct Case {
    int vote;
    int offset;  // -1: the vote has no count
  };
  // Vote 14 sits at 290 + 63*14 = 1172, the last two bytes of the 1174-byte record; vote 15 would
  // land at 1235, past its end.
  const Case CASES[] = {{0, -1}, {1, 353}, {14, 1172}, {15, -1}, {255, -1}, {-1, -1}};
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.vote);
    VotingRecord r;
    // The bytes hold a ramp rather than zeros, so a stray write shows up in the whole-record
    // comparison below.
    for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<uint8_t>(i);
    VotingRecord expected = r;
    r.setAnswerCount(c.vote, 0x1234);
    if (c.offset >= 0) {
      PutU16(&expected.bytes[c.offset], 0x1234);
      EXPECT_EQ(r.answerCount(c.vote), 0x1234);
    } else {
      EXPECT_EQ(r.answerCount(c.vote), 0);
    }
    EXPECT_EQ(r.bytes, expected.bytes);
  }
  VotingRecord r;
  r.setTotalVotes(0xABCD);
  EXPECT_EQ(r.bytes[163], 0xCD);
  EXPECT_EQ(r.bytes[164], 0xAB);
}

}  // namespace
}  // namespace kora
