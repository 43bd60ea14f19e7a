#include "board/conference.h"

#include "board/record_file.h"

namespace kora {

void LoadConferenceTable(Env& env, const SystemConfig& config, ConferenceTable& table) {
  static constexpr const char* kWhere = "LoadConferenceTable";
  RecordFile file(env, "CONFRENC.DAT", CONFERENCE_RECORD_SIZE);
  file.Open(config.dataPath() + "CONFRENC.DAT", OPEN_MODE_READ_WRITE, kWhere);
  file.Seek(0, kWhere);
  file.ReadFull(table.data(), 1, kWhere);
  file.CloseChecked(kWhere);
}

Text ConferenceCondition(const ConferenceTable& table, int entry) {
  if (entry < 0 || entry >= CONFERENCE_ENTRIES) return Text();
  return ReadFieldText(&table[static_cast<size_t>(entry) * CONFERENCE_ENTRY_SIZE],
                       CONFERENCE_ENTRY_SIZE);
}

}  // namespace kora
