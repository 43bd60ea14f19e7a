// MAREAS.DAT: one 380-byte record per message area, read only; record 0 is
// the e-mail area. Texts are a length byte L and L characters.
//
//   offset size  type      field             use here
//   0      41    -         -                 never touched
//   41     41    text(40)  areaPath          directory of the base, used as a prefix
//                                            exactly as stored; empty: none of its own
//   82     188   text      baseName          base file name without extension; read
//                                            at most to offset 269
//   270    1     u8        baseType          1 JAM, 2 Squish, else no base is opened
//   271    59    -         -                 never touched
//   330    1     u8        selectionDefault  1: a deleted user's selection becomes
//                                            00 00, else 01 01
//   331    49    -         -                 never touched
//
// A selection file (base name + ".MSI") holds one 2-byte record per user
// number, user k at record k-1, no header; an odd last byte is no record.
#pragma once

#include <array>
#include <cstdint>

#include "board/record_file.h"
#include "board/system_config.h"
#include "util/text.h"

namespace kora {

constexpr uint32_t AREA_RECORD_SIZE = 380;
constexpr uint32_t SELECTION_RECORD_SIZE = 2;
constexpr uint8_t BASE_TYPE_JAM = 1;
constexpr uint8_t BASE_TYPE_SQUISH = 2;

struct MessageAreaRecord {
  std::array<uint8_t, AREA_RECORD_SIZE> bytes{};

  Text areaPath() const;
  Text baseName() const;
  uint8_t baseType() const { return bytes[270]; }
  uint8_t selectionDefault() const { return bytes[330]; }
};

// areaPath followed directly by baseName (nothing inserted).
Text AreaBasePath(const MessageAreaRecord& area);
// AddBackslash of areaPath, or of messagePath when areaPath is empty.
Text SelectionDirectory(const MessageAreaRecord& area, const SystemConfig& config);
// SelectionDirectory + baseName + ".MSI".
Text SelectionFileName(const MessageAreaRecord& area, const SystemConfig& config);

// The open MAREAS.DAT (OpenAreaFile, ReadAreaRecord, CloseAreaFile). The
// record buffer starts all zero and keeps the last record read, across a
// close too.
class AreaFile {
 public:
  explicit AreaFile(Env& env);
  // dataPath + "MAREAS.DAT" in openMode; current record 0.
  void Open(const SystemConfig& config, uint8_t openMode);
  int32_t RecordCount();
  // Reads record n into `record`; false (record and number kept) at or past the end.
  bool Read(int32_t n);
  // Closes if open, discarding a close error; current record -1.
  void Close();

  MessageAreaRecord record;
  int32_t currentRecordNumber() const { return file_.currentRecordNumber(); }
  RecordFile& file() { return file_; }

 private:
  RecordFile file_;
};

// The selection file of one area (OpenSelectionFile, CloseSelectionFile).
class SelectionFile {
 public:
  explicit SelectionFile(Env& env);
  // Opens SelectionFileName in openMode when it exists, else creates it
  // empty; records of 2 bytes; current record 0.
  void Open(const MessageAreaRecord& area, const SystemConfig& config, uint8_t openMode);
  int32_t RecordCount();
  RecordFile& file() { return file_; }
  // Closes if open, discarding a close error; current record -1.
  void Close();
  int32_t currentRecordNumber() const { return file_.currentRecordNumber(); }

 private:
  RecordFile file_;
};

}  // namespace kora
