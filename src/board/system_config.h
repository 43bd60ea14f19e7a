// CONFIG.MG: the board's main configuration, of which only record 0 is used.
//
// One record of 7076 bytes, read once at start-up and never written.
// Texts are a length byte L and L characters; the bytes behind them are not
// the program's.
//
//   offset size  type      field            use here
//   0      2     -         (none)           never touched
//   2      400   text      dataPath         prefix of every data file name, joined
//                                           with nothing in between; a text never
//                                           reaches past offset 257
//   402    2765  text      messagePath      selection-file directory of an area that
//                                           names none; never past offset 657
//   3167   256   u8[256]   minRatioPercent  least ratio in percent, by security level
//                                           (level 255 at offset 3422)
//   3423   3653  -         (none)           never touched
//
// Beside the record, `drives` tells where the paths read from the board's
// files may lead (dos_path.h); it is set from the board directory, not read
// from the file.
#pragma once

#include <array>
#include <cstdint>

#include "platform/dos_path.h"
#include "platform/env.h"
#include "util/text.h"

namespace kora {

constexpr uint32_t SYSTEM_CONFIG_SIZE = 7076;

class SystemConfig {
 public:
  std::array<uint8_t, SYSTEM_CONFIG_SIZE> bytes{};
  BoardDrives drives;

  Text dataPath() const;
  Text messagePath() const;
  uint8_t minRatioPercent(uint8_t level) const;
  // The 256 bytes at offset 3167, indexed by security level.
  const uint8_t* minRatioTable() const;
};

// Reads record 0 of BbsDirectory + "CONFIG.MG" (bbsDirectory ends with a
// backslash). Open, position, read and close each end the run when they fail;
// a file shorter than one record fails at the read with 100. Locates the
// board's drives from bbsDirectory.
SystemConfig ReadSystemConfig(Env& env, const Text& bbsDirectory);

}  // namespace kora
