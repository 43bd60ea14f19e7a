/*
 * Runs one-letter conditions against a user record built byte by byte and compares the answer with
 * the expected one. A table row names a change to the record, a condition text and a result; Check
 * applies the rows one after another, each to a fresh record. The clock and the ratio table belong
 * to the fixture and are not reset by Check, so a test sets them before its table runs. Cases that
 * vary more than the record, such as ages on different days, have loops of their own.
 */
#include <gtest/gtest.h>

#include <functional>

#include "conditions/condition.h"
#include "testing/condition_fixture.h"

namespace kora {
namespace {

using Arrange = std::function<void(UserRecord&)>;

// An empty setup leaves the record as UserRecord() makes it, for conditions that do not depend on
// the user.
struct Case {
  Arrange setup;
  const char* text;
  bool expected;
};

class LetterTest : public ConditionFixture {
 protected:
  // The trace gives the index and text of the case, since the EXPECT line is the same for the
  // whole table.
  void Check(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) {
      SCOPED_TRACE(testing::Message() << "case " << (c - begin) << ", condition '" << c->text << "'");
      // Without a new record the bytes set by one case would still be there in the next, and
      // results would depend on the order of the rows.
      user = UserRecord();
      // Calling an empty std::function throws, so rows with nullptr skip this step.
      if (c->setup) c->setup(user);
      EXPECT_EQ(Evaluate(c->text), c->expected);
    }
  }
  // The array size is deduced, so a row can be added without keeping a count in step.
  template <size_t N>
  void Check(const Case (&cases)[N]) { Check(cases, cases + N); }
};

// Captures by value: the returned function runs later, inside Check, when offset and v of this
// call are gone.
Arrange Byte(size_t offset, uint8_t v) {
  return [=](UserRecord& u) { u.bytes[offset] = v; };
}
Arrange U16(size_t offset, uint16_t v) {
  return [=](UserRecord& u) { PutU16(&u.bytes[offset], v); };
}
Arrange I32(size_t offset, int32_t v) {
  return [=](UserRecord& u) { PutI32(&u.bytes[offset], v); };
}

TEST_F(LetterTest, SecurityLevelTimesCalledMessagesAndPCount) {
  // S compares only the low 8 bits: 286 - 256 = 30 holds at level 30, while 287 gives 31 and
  // fails. The overlong number at level 255 shows why -1 is refused first: cut to 8 bits it would
  // be 255 and would hold. L, M and P refuse negative numbers instead of wrapping, so L65536 fails
  // even at 65535 calls.
  const Case cases[] = {
      {Byte(SECURITY_LEVEL, 30), "S", false},
      {Byte(SECURITY_LEVEL, 0), "S0", true},
      {Byte(SECURITY_LEVEL, 30), "S30", true},
      {Byte(SECURITY_LEVEL, 30), "S31", false},
      {Byte(SECURITY_LEVEL, 0), "S256", true},  // low 8 bits: 0
      {Byte(SECURITY_LEVEL, 30), "S286", true},
      {Byte(SECURITY_LEVEL, 30), "S287", false},
      {Byte(SECURITY_LEVEL, 255), "S99999999999", false},
      {Byte(SECURITY_LEVEL, 255), "S255", true},
      {U16(TIMES_CALLED, 0), "L", false},
      {U16(TIMES_CALLED, 0), "L0", true},
      {U16(TIMES_CALLED, 0), "L1", false},
      {U16(TIMES_CALLED, 65535), "L65535", true},
      {U16(TIMES_CALLED, 65535), "L65536", false},
      {U16(M_COUNT, 7), "M5", true},
      {U16(M_COUNT, 7), "M7", true},
      {U16(M_COUNT, 7), "M8", false},
      {U16(M_COUNT, 65535), "MX", false},
      {U16(M_COUNT, 65535), "M", false},
      {U16(M_COUNT, 0), "M0", true},
      {I32(P_COUNT, -3), "P0", false},
      {I32(P_COUNT, 1000), "P1000", true},
      {I32(P_COUNT, 1000), "P1001", false},
      {I32(P_COUNT, INT32_MAX), "P", false},
      {I32(P_COUNT, INT32_MAX), "P2147483647", true},
      {I32(P_COUNT, INT32_MAX), "P2147483648", false},
  };
  Check(cases);
}

TEST_F(LetterTest, TCountComparesSignedSixteenBits) {
  // The argument is cut to 16 bits and read as signed: 65531 - 65536 = -5 equals the count, 65530
  // is -6 and holds, 65532 is -4 and fails. A bare T is refused before the comparison; as -1 it
  // would otherwise hold for a count of 100.
  const Case cases[] = {
      {U16(T_COUNT, static_cast<uint16_t>(-5)), "T0", false},
      {U16(T_COUNT, static_cast<uint16_t>(-5)), "T65531", true},  // -5
      {U16(T_COUNT, static_cast<uint16_t>(-5)), "T65530", true},
      {U16(T_COUNT, static_cast<uint16_t>(-5)), "T65532", false},
      {U16(T_COUNT, 100), "T100", true},
      {U16(T_COUNT, 100), "T101", false},
      {U16(T_COUNT, 100), "T65535", true},  // -1
      {U16(T_COUNT, 100), "T65636", true},  // low 16 bits: 100
      {U16(T_COUNT, 100), "T", false},
  };
  Check(cases);
}

TEST_F(LetterTest, SexAndFlagLetters) {
  // G asks for 'F' only when its character is F; any other character asks for 'M', and a record
  // holding 'f' meets neither. The flag bit is the character code minus 64: Z is 90 - 64 = 26,
  // thus byte 3, bit 2, value 0x04. The E1 row sets the bit that 49 would reach if codes wrapped
  // at 32 (17, byte 2, bit 1), and must still fail.
  const Case cases[] = {
      {Byte(SEX, 'F'), "GF", true},
      {Byte(SEX, 'F'), "GM", false},
      {Byte(SEX, 'F'), "GX", false},
      {Byte(SEX, 'M'), "GF", false},
      {Byte(SEX, 'M'), "GM", true},
      {Byte(SEX, 'M'), "GX", true},
      {Byte(SEX, 'f'), "GF", false},
      {Byte(SEX, 'f'), "GM", false},
      {Byte(SEX, 'M'), "G", false},
      {Byte(FLAGS1, 0x02), "EA", true},
      {Byte(FLAGS1, 0x02), "EB", false},
      {Byte(FLAGS1 + 3, 0x04), "EZ", true},
      {Byte(FLAGS1 + 3, 0x04), "EY", false},
      {Byte(FLAGS1, 0x01), "E@", true},
      {Byte(FLAGS1 + 3, 0x08), "E[", true},
      {Byte(FLAGS1 + 3, 0x80), "E_", true},
      {Byte(FLAGS1 + 2, 0x02), "E1", false},  // code 49 has no flag bit
      {Byte(FLAGS1, 0xFF), "E", false},
      {Byte(FLAGS2, 0x02), "FA", true},
      {Byte(FLAGS2, 0x02), "EA", false},
      {Byte(FLAGS1, 0x02), "FA", false},
      {Byte(FLAGS2 + 3, 0x04), "FZ", true},
      {Byte(FLAGS2, 0xFF), "F", false},
  };
  Check(cases);
}

TEST_F(LetterTest, AcFlagsByTheirCharacters) {
  // Member 2 is absent because no character tests it.
  const struct {
    char c;
    int member;
  } members[] = {{'L', 0},  {'C', 1},  {'A', 3},  {'*', 4},  {'E', 5},  {'N', 6},
                 {'P', 7},  {'K', 8},  {'M', 9},  {'G', 10}, {'1', 11}, {'2', 12},
                 {'3', 13}, {'4', 14}, {'5', 15}, {'6', 16}};
  // Each character is tried twice: with its own bit alone set, then with the three bytes inverted
  // so that its bit alone is clear. Together they prove that it reads that member and no other. M,
  // member 9, is byte 1, bit 1.
  for (const auto& m : members) {
    SCOPED_TRACE(testing::Message() << "R" << m.c << " member " << m.member);
    const Text text = Text("R") + m.c;
    user = UserRecord();
    user.bytes[AC_FLAGS + m.member / 8] = static_cast<uint8_t>(1 << (m.member % 8));
    EXPECT_TRUE(Evaluate(text));
    for (int k = 0; k < 3; ++k) user.bytes[AC_FLAGS + k] ^= 0xFF;  // every other member set
    EXPECT_FALSE(Evaluate(text));
  }
  user = UserRecord();
  // With all 24 bits set, a false answer can come only from the character, not from a clear flag.
  for (int k = 0; k < 3; ++k) user.bytes[AC_FLAGS + k] = 0xFF;
  for (const char* text : {"R7", "R", "RZ", "R_", "R8"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Evaluate(text));
  }
  user = UserRecord();
  // R4 reads member 14, so this holds only while AC_NO_DELETION names that same member.
  user.bytes[AC_FLAGS + AC_NO_DELETION / 8] = 1 << (AC_NO_DELETION % 8);
  EXPECT_TRUE(Evaluate("R4"));
}

TEST_F(LetterTest, ModeAndOptionTests) {
  // The order matters: the index of a name is the mode code it asks for. Codes 4 and 5 match no
  // index, so all four names must be false for them.
  const char* modes[] = {"XT", "XA", "XV", "XR"};
  for (uint8_t code = 0; code < 6; ++code) {
    user = UserRecord();
    user.bytes[MODE_CODE] = code;
    for (uint8_t m = 0; m < 4; ++m) {
      SCOPED_TRACE(testing::Message() << modes[m] << " with mode " << int{code});
      EXPECT_EQ(Evaluate(modes[m]), m == code);
    }
  }
  // The bit tests come in pairs: the one bit alone, then every bit but that one. XX is the
  // inverted one and holds while 0x20 is clear.
  const Case cases[] = {
      {Byte(OPTION_BITS, 0x04), "XI", true},
      {Byte(OPTION_BITS, 0xFB), "XI", false},
      {Byte(OPTION_BITS, 0x10), "XP", true},
      {Byte(OPTION_BITS, 0xEF), "XP", false},
      {Byte(OPTION_BITS, 0xDF), "XX", true},
      {Byte(OPTION_BITS, 0x20), "XX", false},
      // Nobody is logged on locally during the batch run.
      {Byte(OPTION_BITS, 0xFF), "XL", false},
      {nullptr, "XL", false},
  };
  Check(cases);
}

TEST_F(LetterTest, RatioMultipliesInsteadOfDividing) {
  auto account = [](uint8_t level, uint16_t messages, uint16_t calls) -> Arrange {
    return [=](UserRecord& u) {
      u.bytes[SECURITY_LEVEL] = level;
      PutU16(&u.bytes[M_COUNT], messages);
      PutU16(&u.bytes[TIMES_CALLED], calls);
    };
  };
  // Percentages are indexed by security level and stay in place for the whole table, as Check
  // replaces only the user.
  ratios[30] = 50;
  ratios[31] = 51;
  ratios[200] = 255;
  // Equality meets the ratio: 50 * 100 = 50 * 100 passes, 49 * 100 = 4900 does not. At level 200
  // both sides are 6553500 for 65535 messages and 25700 calls, a product beyond 16 bits.
  const Case cases[] = {
      {account(30, 50, 100), "VP", true},
      {account(30, 49, 100), "VP", false},
      {account(31, 50, 100), "VP", false},
      {account(31, 51, 100), "VP", true},
      {account(200, 0, 0), "VP", true},  // no calls: every ratio is met
      {account(200, 65535, 65535), "VP", false},
      {account(200, 65535, 25700), "VP", true},
      {account(0, 0, 65535), "VP", true},  // level 0 asks for nothing
  };
  Check(cases);
}

TEST_F(LetterTest, AgeFromTheBirthDate) {
  struct AgeCase {
    const char* birthDate;
    LocalDateTime today;
    const char* text;
    bool expected;
  };
  // A birthday still to come this year takes one year off: 12/31/99 on 1 January 2005 gives 2005 -
  // 1999 - 1 = 5. The month decides first, and the day counts only within the same month.
  const AgeCase cases[] = {
      {"06/15/70", {1995, 6, 15}, "A25", true},
      {"06/15/70", {1995, 6, 15}, "A26", false},
      {"06/15/70", {1995, 6, 14}, "A25", false},
      {"06/15/70", {1995, 6, 14}, "A24", true},
      {"07/01/70", {1995, 6, 30}, "A25", false},
      {"05/31/70", {1995, 6, 1}, "A25", true},
      {"12/31/99", {2005, 1, 1}, "A5", true},
      {"12/31/99", {2005, 1, 1}, "A6", false},
      {"06/15/70", {1995, 6, 15}, "A", false},  // no number: 65535
      // An empty birth date: born in 19, month and day -1, so current year - 20.
      {"", {1995, 6, 15}, "A1975", true},
      {"", {1995, 6, 15}, "A1976", false},
      {"", {1995, 6, 15}, "A99", true},
      {"06/15/7", {1995, 6, 15}, "A1798", true},  // year 197
      {"06/15/7", {1995, 6, 15}, "A1799", false},
  };
  for (const AgeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "born '" << c.birthDate << "' on " << c.today.year << "-"
                                    << c.today.month << "-" << c.today.day << ", " << c.text);
    user = UserRecord();
    // The date goes in after the record is replaced, or the replacement would wipe it.
    SetFieldText(at(BIRTH_DATE), c.birthDate);
    now = c.today;
    EXPECT_EQ(Evaluate(c.text), c.expected);
  }
}

TEST_F(LetterTest, TimeOfDay) {
  now.hour = 13;
  now.minute = 30;
  // 13:30 is 13 * 60 + 30 = 810 minutes, and the current minute itself counts. Arguments are cut
  // to 16 bits, so 66346 - 65536 = 810 holds and 66347 does not.
  const Case cases[] = {
      {nullptr, "Y810", true},  {nullptr, "Y811", false},  {nullptr, "Y0", true},
      {nullptr, "Y", false},    {nullptr, "Y66346", true}, {nullptr, "Y66347", false},
      {nullptr, "Y99999999999", false},
  };
  Check(cases);
}

TEST_F(LetterTest, TestsThatAlwaysHold) {
  // B, H, O and W ignore their argument. The others fall through to the comparison of whole names,
  // so V5 and X9 hold although VP and XA are real tests.
  const Case cases[] = {
      {nullptr, "VK", true}, {nullptr, "VU", true}, {nullptr, "XC", true}, {nullptr, "B5", true},
      {nullptr, "H", true},  {nullptr, "W99", true}, {nullptr, "O1", true}, {nullptr, "O", true},
      {nullptr, "D5", true}, {nullptr, "V5", true},  {nullptr, "X9", true}, {nullptr, "Z1", true},
      {nullptr, "J5", true}, {nullptr, "5", true},   {nullptr, "V", true},  {nullptr, "X", true},
  };
  Check(cases);
  // Operands a group leaves behind: an unlisted test each.
  EXPECT_TRUE(RunConditionTest(ctx, "(S20|S30"));
  EXPECT_TRUE(RunConditionTest(ctx, ")"));
}

}  // namespace
}  // namespace kora
