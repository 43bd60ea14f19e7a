/*
 * Turns the raw bytes of an area record into texts and file names, and opens the area file and the
 * selection files. An area read through AreaFile supplies the path and base name from which
 * SelectionFile finds its own file. Both classes leave the I/O to a RecordFile and pass it an
 * operation name with each checked call.
 */
#include "board/message_area.h"

#include "platform/file_exists.h"

namespace kora {

Text MessageAreaRecord::areaPath() const { return ReadFieldText(&bytes[41], 41); }

// The base name's stretch runs from 82 to 269: a length byte beyond it is cut
// to the 187 characters the stretch holds.
Text MessageAreaRecord::baseName() const { return ReadFieldText(&bytes[82], 188); }

// The stored path must bring its own separator: "C:\MSG\" and "ECHO" give "C:\MSG\ECHO", but
// "C:\MSG" and "ECHO" give "C:\MSGECHO".
Text AreaBasePath(const MessageAreaRecord& area) {
  return Capped(area.areaPath() + area.baseName());
}

Text SelectionDirectory(const MessageAreaRecord& area, const SystemConfig& config) {
  Text areaPath = area.areaPath();
  return AddBackslash(areaPath.empty() ? config.messagePath() : areaPath);
}

Text SelectionFileName(const MessageAreaRecord& area, const SystemConfig& config) {
  return Capped(SelectionDirectory(area, config) + area.baseName() + ".MSI");
}

AreaFile::AreaFile(Env& env) : file_(env, "MAREAS.DAT", AREA_RECORD_SIZE) {}

void AreaFile::Open(const SystemConfig& config, uint8_t openMode) {
  file_.Open(config.drives, config.dataPath() + "MAREAS.DAT", openMode, "OpenAreaFile");
}

int32_t AreaFile::RecordCount() { return file_.RecordCount("AreaRecordCount"); }

bool AreaFile::Read(int32_t n) {
  return file_.ReadRecord(n, record.bytes.data(), "ReadAreaRecord");
}

void AreaFile::Close() { file_.Close(); }

SelectionFile::SelectionFile(Env& env) : file_(env, ".MSI", SELECTION_RECORD_SIZE) {}

void SelectionFile::Open(const MessageAreaRecord& area, const SystemConfig& config,
                         uint8_t openMode) {
  static constexpr const char* WHERE = "OpenSelectionFile";
  Text name = SelectionFileName(area, config);
  // Errors name the file as the sysop knows it, base name and extension.
  file_.Close();
  file_.SetBoardName(area.baseName() + ".MSI");
  // A missing selection file is not an error here: it is created, and openMode then plays no part.
  if (BoardFileExists(file_.env(), config.drives, name, WHERE, area.baseName() + ".MSI")) {
    file_.Open(config.drives, name, openMode, WHERE);
  } else {
    file_.Create(config.drives, name, WHERE);
  }
}

int32_t SelectionFile::RecordCount() { return file_.RecordCount("SelectionRecordCount"); }

void SelectionFile::Close() { file_.Close(); }

}  // namespace kora
