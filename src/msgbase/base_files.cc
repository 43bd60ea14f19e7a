#include "msgbase/base_files.h"

#include "platform/file_exists.h"

namespace kora {

Text BaseFileName(const Text& dosPath) {
  size_t cut = dosPath.find_last_of("\\/:");
  return cut == Text::npos ? dosPath : dosPath.substr(cut + 1);
}

void OpenOrCreateBaseFile(Env& env, const BoardDrives& board, std::optional<RecordFile>& file,
                          const Text& dosPath, uint32_t recordSize, uint8_t openMode,
                          const char* where) {
  file.reset();
  file.emplace(env, BaseFileName(dosPath), recordSize);
  if (FileExists(env, board, dosPath)) {
    file->Open(board, dosPath, openMode, where);
  } else {
    file->Create(board, dosPath, where);
  }
}

}  // namespace kora
