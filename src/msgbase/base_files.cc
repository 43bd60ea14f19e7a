#include "msgbase/base_files.h"

#include "platform/file_exists.h"

namespace kora {

Text BaseFileName(const Text& dosPath) {
  size_t cut = dosPath.find_last_of("\\/:");
  return cut == Text::npos ? dosPath : dosPath.substr(cut + 1);
}

void OpenOrCreateBaseFile(Env& env, std::optional<RecordFile>& file, const Text& dosPath,
                          uint32_t recordSize, uint8_t openMode, const char* where) {
  file.reset();
  file.emplace(env, BaseFileName(dosPath), recordSize);
  if (BoardFileExists(env, dosPath, where, BaseFileName(dosPath))) {
    file->Open(dosPath, openMode, where);
  } else {
    file->Create(dosPath, where);
  }
}

}  // namespace kora
