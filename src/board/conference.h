// CONFRENC.DAT: the conferences, one record of 2781 bytes holding 27 entries
// of 103 bytes; entry k (0..26) at offset 103*k belongs to the conference
// character 64+k ('@', 'A' .. 'Z'). Only record 0 is read.
//
//   entry offset size  type  field            use here
//   0            103   text  accessCondition  length byte and text at the start of
//                                             the entry; the rest never touched
#pragma once

#include <array>
#include <cstdint>

#include "board/system_config.h"
#include "platform/env.h"
#include "util/text.h"

namespace kora {

constexpr uint32_t CONFERENCE_RECORD_SIZE = 2781;
constexpr uint32_t CONFERENCE_ENTRY_SIZE = 103;
constexpr int CONFERENCE_ENTRIES = 27;

using ConferenceTable = std::array<uint8_t, CONFERENCE_RECORD_SIZE>;

// Reads record 0 of dataPath + "CONFRENC.DAT" into `table` (read-write open,
// as USERS.DAT). Every step, close included, ends the run when it fails; a
// file shorter than one record fails at the read with 100.
void LoadConferenceTable(Env& env, const SystemConfig& config, ConferenceTable& table);

// The access condition of entry 0..26. A length byte beyond the entry is cut
// to the 102 characters the entry holds; an entry outside 0..26 gives "".
Text ConferenceCondition(const ConferenceTable& table, int entry);

}  // namespace kora
