/*
 * Checks sample cells of the code page table and the UTF-8 made from them, down to the single
 * output bytes.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace kora {
namespace {

TEST(Cp437Test, PublishedCells) {
  const std::pair<uint8_t, char32_t> cells[] = {
      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'},
      {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x41, U'A'},      {0x7E, U'~'},
      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9B, U'\u00A2'}, {0xB0, U'\u2591'},
      {0xC5, U'\u253C'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'}, {0xDF, U'\u2580'},
      {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (auto [byte, code] : cells) {
    SCOPED_TRACE(int{byte});
    EXPECT_EQ(CP437_TO_UNICODE[byte], code);
  }
}

TEST(Cp437Test, Utf8OfEachWidthOfCode) {
  // The codes take one, three, two and three bytes in turn.
  EXPECT_EQ(Cp437ToUtf8("A\x01\x81\xDB"), "A\u263A\u00FC\u2588");
  // Built with a length, since a plain literal would end at the zero byte.
  EXPECT_EQ(Cp437ToUtf8(std::string(1, '\0')), " ");
}

TEST(Cp437Test, NoByteBecomesAControlCharacter) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Bytes of longer sequences are 0x80 or above, so only one-byte codes could fail.
  for (unsigned char c : Cp437ToUtf8(all)) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << int(c);
}

}  // namespace
}  // namespace kora
