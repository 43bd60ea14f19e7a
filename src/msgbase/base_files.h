// Opening the files of a message base: each file is opened when it exists
// and created empty when it does not.
#pragma once

#include <cstdint>
#include <optional>

#include "board/record_file.h"
#include "platform/env.h"
#include "util/text.h"

namespace kora {

// The last component of a DOS path ("C:\MAIL\EMAIL.JHR" gives "EMAIL.JHR"):
// the name error messages give the file.
Text BaseFileName(const Text& dosPath);

// (Re)makes `file` for the DOS path and opens it in openMode, or creates it
// when FileExists says there is no such file.
// The path comes from MAREAS.DAT and stays on the board's drives.
void OpenOrCreateBaseFile(Env& env, const BoardDrives& board, std::optional<RecordFile>& file,
                          const Text& dosPath, uint32_t recordSize, uint8_t openMode,
                          const char* where);

}  // namespace kora
