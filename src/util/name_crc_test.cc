/*
 * Pins the name checksum from the table upwards. The table is recomputed bit by bit, NameCrc is
 * held to fixed values, and the block walk must agree with CrcUpdate applied byte by byte. The
 * later tests rest on the table being right.
 */
#include "util/name_crc.h"

#include <gtest/gtest.h>

namespace kora {
namespace {

TEST(NameCrcTest, BuiltInTableIsTheReflectedTable) {
  EXPECT_EQ(CRC32_TABLE[0], 0x00000000u);
  EXPECT_EQ(CRC32_TABLE[1], 0x77073096u);
  EXPECT_EQ(CRC32_TABLE[255], 0x2D02EF8Du);
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    // Each step shifts out the low bit and, when that bit was 1, folds in the reflected
    // polynomial.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    ASSERT_EQ(CRC32_TABLE[n], c) << "entry " << n;
  }
}

TEST(NameCrcTest, KnownNames) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  const Case cases[] = {
      {"", 0xFFFFFFFFu},
      {"A", 0x2C266174u},
      {"ABC", 0x5C7CFCB7u},
      {"123456789", 0x340BC6D9u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name '") + c.text + "'");
    EXPECT_EQ(NameCrc(c.text), c.expected);
  }
  EXPECT_NE(NameCrc("abc"), NameCrc("ABC"));
  EXPECT_NE(NameCrc("\x84"), NameCrc("\x8E"));  // accented letters are bytes
  EXPECT_EQ(CrcUpdate('A', 0xFFFFFFFFu), 0x2C266174u);
}

// The eight-at-a-time walk against the byte-by-byte one, at every length
// around the block size and from every alignment.
TEST(NameCrcTest, BlockWalkEqualsByteWalk) {
  // The furthest read is start 7 with length 64, which ends at index 70 of these 72 bytes.
  uint8_t bytes[64 + 8];
  uint32_t seed = 12345;
  // The fixed seed repeats the same bytes on each run; bits 16 to 23 are used because the low bits
  // of such a generator cycle quickly.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  for (size_t start = 0; start < 8; ++start) {
    for (size_t n = 0; n <= 64; ++n) {
      uint32_t byByte = 0xFFFFFFFFu;
      for (size_t i = 0; i < n; ++i) byByte = CrcUpdate(bytes[start + i], byByte);
      ASSERT_EQ(CrcUpdateBlock(bytes + start, n, 0xFFFFFFFFu), byByte) << "start " << start << ", length " << n;
    }
  }
}

}  // namespace
}  // namespace kora
