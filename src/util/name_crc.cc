#include "util/name_crc.h"

namespace kora {

uint32_t CrcUpdate(uint8_t b, uint32_t crc) { return CRC32_TABLE[(b ^ crc) & 0xFFu] ^ (crc >> 8); }

uint32_t NameCrc(std::string_view text) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : text) crc = CrcUpdate(static_cast<uint8_t>(c), crc);
  return crc;
}

}  // namespace kora
