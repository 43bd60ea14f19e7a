/*
 * Tests the text helpers mainly at their limits: malformed and overflowing numbers, the
 * 255-character cut, zero and negative widths, and fields without a usable end. Tables of cases
 * drive the number reader and the padding, with SCOPED_TRACE naming the failing entry. The field
 * tests place known bytes around the boundary, so that reading one too many changes the result or
 * trips the sanitizer.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace kora {
namespace {

TEST(TextToIntTest, ReadsNumbersAndGivesMinusOneOnEveryError) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // The pairs around 2^31 fix both ends of the range: 2147483648 is an error, but -2147483648 is a
  // number. The expected -1 for "$FFFFFFFF" and "-1" is their true value, not an error.
  const Case cases[] = {
      {"30", 30},
      {" 30", 30},
      {"   -7", -7},
      {"30 ", -1},
      {"", -1},
      {"   ", -1},
      {"-", -1},
      {"+", -1},
      {"+5", 5},
      {"-0", 0},
      {"007", 7},
      {"$1F", 31},
      {"$1f", 31},
      {"-$1F", -31},
      {"$", -1},
      {"-$", -1},
      {"$G", -1},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000000001", 1},      // leading zeros are not significant bits
      {"$100000000", -1},        // 33 significant bits
      {"-$80000000", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"2147483648", -1},
      {"-2147483648", INT32_MIN},
      {"-2147483649", -1},
      {"99999999999999999999", -1},
      {"1,5", -1},
      {"1.5", -1},
      {"\t5", -1},  // only spaces are skipped
      {"5x", -1},
      {"--5", -1},
      {"-1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    EXPECT_EQ(TextToInt(c.text), c.expected);
  }
}

TEST(TextHelpersTest, CaseStripAndTrim) {
  // '`' and '{' are the neighbours of 'a' and 'z' in the character set, so a range one too wide
  // would change them.
  EXPECT_EQ(UpperCase("abz Az09{`\x84"), "ABZ AZ09{`\x84");
  EXPECT_EQ(StripChar("S20 , 30", ' '), "S20,30");
  EXPECT_EQ(StripChar(" a b  c ", ' '), "abc");
  EXPECT_EQ(TrimLeading("  x  ", ' '), "x  ");
  EXPECT_EQ(TrimTrailing("  x  ", ' '), "  x");
  EXPECT_EQ(TrimTrailing("   ", ' '), "");
  EXPECT_EQ(TrimLeading("", ' '), "");
  // The result is shortened as well as converted: 300 characters in, 255 out.
  EXPECT_EQ(UpperCase(std::string(300, 'a')), std::string(255, 'A'));
}

TEST(TextHelpersTest, PaddingCutsOrFills) {
  struct Case {
    const char* text;
    int16_t width;
    const char* right;
    const char* left;
  };
  // Padding and cutting differ in side: both functions keep the first characters of a text that is
  // too long, so "1234" at width 3 is "123" either way.
  const Case cases[] = {
      {"7", 3, "7  ", "  7"},
      {"100", 3, "100", "100"},
      {"1234", 3, "123", "123"},
      {"", 2, "  ", "  "},
      {"abc", 0, "", ""},
      {"abc", -4, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "' width " + std::to_string(c.width));
    EXPECT_EQ(PadRight(c.text, c.width), c.right);
    EXPECT_EQ(PadLeft(c.text, c.width), c.left);
  }
  const Text forty(40, 'x');
  EXPECT_EQ(PadRight(forty, 31), forty.substr(0, 31));
}

TEST(TextHelpersTest, NumbersAsText) {
  EXPECT_EQ(IntToText(0), "0");
  EXPECT_EQ(IntToText(42), "42");
  EXPECT_EQ(IntToText(-42), "-42");
  // INT32_MIN has no positive counterpart in int32_t, so a conversion that negated first would
  // fail here.
  EXPECT_EQ(IntToText(INT32_MIN), "-2147483648");
  EXPECT_EQ(HexDigit(0), '0');
  EXPECT_EQ(HexDigit(9), '9');
  EXPECT_EQ(HexDigit(10), 'A');
  EXPECT_EQ(HexDigit(15), 'F');
  EXPECT_EQ(HexWord(0xABCD), "ABCD");
  EXPECT_EQ(HexWord(10), "000A");
  EXPECT_EQ(HexWord(0xF00F), "F00F");
}

TEST(TextHelpersTest, CStringToTextStopsAtZeroOrFieldEnd) {
  std::array<uint8_t, 40> field{};
  EXPECT_EQ(CStringToText(field.data(), 36, 36), "");
  const char name[] = "JOHN DOE";
  // Copies the 8 letters without the literal's terminator; the zero that ends the name comes from
  // the cleared array.
  std::copy(name, name + 8, field.begin());
  EXPECT_EQ(CStringToText(field.data(), 36, 36), "JOHN DOE");
  EXPECT_EQ(CStringToText(field.data(), 36, 4), "JOHN");
  // The scan limit ends the text here, before any zero byte is met; in the line above it was
  // maxLength.
  EXPECT_EQ(CStringToText(field.data(), 3, 36), "JOH");
  // A name that fills its whole field: all of it, and not one byte beyond.
  field.fill('N');
  // Index 36 is the first byte outside the 36 scanned, so an 'X' in the result would betray a read
  // one too far.
  field[36] = 'X';
  EXPECT_EQ(CStringToText(field.data(), 36, 36), std::string(36, 'N'));
}

TEST(TextHelpersTest, AddBackslash) {
  EXPECT_EQ(AddBackslash("C:\\BBS"), "C:\\BBS\\");
  EXPECT_EQ(AddBackslash("C:\\BBS\\"), "C:\\BBS\\");
  EXPECT_EQ(AddBackslash(""), "\\");
  // A closing "/" counts as a separator too, so host paths do not gain a backslash.
  EXPECT_EQ(AddBackslash("/srv/bbs/"), "/srv/bbs/");
}

TEST(TextHelpersTest, ReadFieldTextNeverReadsPastTheField) {
  // Under the sanitizer a read past the 5-byte field is caught.
  auto field = std::make_unique<uint8_t[]>(5);
  const uint8_t bytes[5] = {3, 'A', 'B', 'C', 'D'};
  std::copy(bytes, bytes + 5, field.get());
  // The length byte 3 rules: 'D' lies inside the field but is not part of the text.
  EXPECT_EQ(ReadFieldText(field.get(), 5), "ABC");
  // A length of 200 exceeds the 4 characters that fit after the length byte, so it is cut to 4.
  field[0] = 200;
  EXPECT_EQ(ReadFieldText(field.get(), 5), "ABCD");
  field[0] = 0;
  EXPECT_EQ(ReadFieldText(field.get(), 5), "");
  // With no bytes in the field, even the length byte must not be consulted.
  EXPECT_EQ(ReadFieldText(field.get(), 0), "");
}

}  // namespace
}  // namespace kora
