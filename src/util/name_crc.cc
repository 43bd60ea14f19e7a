/*
 * Computes a table-driven CRC-32 over the bytes of a name. NameCrc starts from all ones and hands
 * the text to CrcUpdateBlock, which folds in eight bytes a step and leaves the tail to CrcUpdate.
 * Both walks give the same value.
 */
#include "util/name_crc.h"

#include <array>

namespace kora {
namespace {

// Slices()[k][b]: the checksum change of byte b followed by k zero bytes.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

SliceTables MakeSlices() {
  SliceTables t{};
  for (uint32_t b = 0; b < 256; ++b) t[0][b] = CRC32_TABLE[b];
  for (size_t k = 1; k < 8; ++k) {
    // Runs the previous table's value through one more zero byte, so the tables must be filled in
    // rising k.
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ CRC32_TABLE[t[k - 1][b] & 0xFFu];
  }
  return t;
}

const SliceTables& Slices() {
  static const SliceTables TABLES = MakeSlices();
  return TABLES;
}

}  // namespace

uint32_t CrcUpdate(uint8_t b, uint32_t crc) { return CRC32_TABLE[(b ^ crc) & 0xFFu] ^ (crc >> 8); }

uint32_t CrcUpdateBlock(const uint8_t* p, size_t n, uint32_t crc) {
  const SliceTables& t = Slices();
  for (; n >= 8; n -= 8, p += 8) {
    const uint32_t lo = crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                               uint32_t{p[3]} << 24);
    // The first byte has seven bytes after it, hence t[7]; the last has none, hence t[0].
    crc = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; --n, ++p) crc = CrcUpdate(*p, crc);
  return crc;
}

uint32_t NameCrc(std::string_view text) {
  // The result is not inverted at the end: "123456789" gives 0x340BC6D9, the complement of the
  // customary 0xCBF43926.
  return CrcUpdateBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0xFFFFFFFFu);
}

}  // namespace kora
