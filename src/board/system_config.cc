#include "board/system_config.h"

#include "board/record_file.h"

namespace kora {

namespace {
constexpr size_t kDataPathOffset = 2, kDataPathBytes = 400;
constexpr size_t kMessagePathOffset = 402, kMessagePathBytes = 2765;
constexpr size_t kMinRatioOffset = 3167;
}  // namespace

Text SystemConfig::dataPath() const {
  return ReadFieldText(&bytes[kDataPathOffset], kDataPathBytes);
}

Text SystemConfig::messagePath() const {
  return ReadFieldText(&bytes[kMessagePathOffset], kMessagePathBytes);
}

uint8_t SystemConfig::minRatioPercent(uint8_t level) const {
  return bytes[kMinRatioOffset + level];
}

const uint8_t* SystemConfig::minRatioTable() const { return &bytes[kMinRatioOffset]; }

SystemConfig ReadSystemConfig(Env& env, const Text& bbsDirectory) {
  static constexpr const char* kWhere = "ReadSystemConfig";
  SystemConfig config;
  RecordFile file(env, "CONFIG.MG", SYSTEM_CONFIG_SIZE);
  file.Open(bbsDirectory + "CONFIG.MG", OPEN_MODE_READ_WRITE, kWhere);
  file.Seek(0, kWhere);
  file.ReadFull(config.bytes.data(), 1, kWhere);
  file.CloseChecked(kWhere);
  return config;
}

}  // namespace kora
