/*
 * Loads the one configuration record into a byte buffer and reads its fields out of that buffer on
 * demand. ReadSystemConfig has to come first: on a default-constructed object the accessors see
 * zeros, so the paths are empty and the ratios 0.
 */
#include "board/system_config.h"

#include "board/record_file.h"

namespace kora {

namespace {
constexpr size_t DATA_PATH_OFFSET = 2, DATA_PATH_BYTES = 400;
constexpr size_t MESSAGE_PATH_OFFSET = 402, MESSAGE_PATH_BYTES = 2765;
constexpr size_t MIN_RATIO_OFFSET = 3167;
}  // namespace

Text SystemConfig::dataPath() const {
  return ReadFieldText(&bytes[DATA_PATH_OFFSET], DATA_PATH_BYTES);
}

Text SystemConfig::messagePath() const {
  return ReadFieldText(&bytes[MESSAGE_PATH_OFFSET], MESSAGE_PATH_BYTES);
}

// The byte-sized level is its own bound test: 3167 + 255 = 3422 is still in the table.
uint8_t SystemConfig::minRatioPercent(uint8_t level) const {
  return bytes[MIN_RATIO_OFFSET + level];
}

const uint8_t* SystemConfig::minRatioTable() const { return &bytes[MIN_RATIO_OFFSET]; }

SystemConfig ReadSystemConfig(Env& env, const Text& bbsDirectory) {
  static constexpr const char* WHERE = "ReadSystemConfig";
  SystemConfig config;
  RecordFile file(env, "CONFIG.MG", SYSTEM_CONFIG_SIZE);
  file.Open(bbsDirectory + "CONFIG.MG", OPEN_MODE_READ_WRITE, WHERE);
  file.Seek(0, WHERE);
  file.ReadFull(config.bytes.data(), 1, WHERE);
  file.CloseChecked(WHERE);
  config.drives = LocateBoard(env, bbsDirectory);
  return config;
}

}  // namespace kora
