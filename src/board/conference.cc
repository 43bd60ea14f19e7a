/*
 * Loads the conference table with a single read of record 0, then serves access conditions from
 * that copy in memory.
 */
#include "board/conference.h"

#include "board/record_file.h"

namespace kora {

void LoadConferenceTable(Env& env, const SystemConfig& config, ConferenceTable& table) {
  static constexpr const char* WHERE = "LoadConferenceTable";
  RecordFile file(env, "CONFRENC.DAT", CONFERENCE_RECORD_SIZE);
  file.Open(config.drives, config.dataPath() + "CONFRENC.DAT", OPEN_MODE_READ_WRITE, WHERE);
  file.Seek(0, WHERE);
  file.ReadFull(table.data(), 1, WHERE);
  file.CloseChecked(WHERE);
}

Text ConferenceCondition(const ConferenceTable& table, int entry) {
  // Entry 27 would start at 103*27 = 2781, just past the table, and a negative entry would turn
  // into a huge size_t index.
  if (entry < 0 || entry >= CONFERENCE_ENTRIES) return Text();
  return ReadFieldText(&table[static_cast<size_t>(entry) * CONFERENCE_ENTRY_SIZE],
                       CONFERENCE_ENTRY_SIZE);
}

}  // namespace kora
