// The open USERS.DAT (records laid out in user_record.h) and its group of
// routines: OpenUserFile, ReadUserRecord, WriteUserRecord, CloseUserFile.
//
// Record group rules as in record_file.h: the count is taken afresh at every
// read and write; a read at or past the end and a write past the end do
// nothing; a negative number means record 0 after the bound test. Record
// numbers are 32-bit throughout, so a file of more than 65,536 records is
// walked to its end without wrapping.
#pragma once

#include <cstdint>

#include "board/record_file.h"
#include "board/system_config.h"
#include "board/user_record.h"

namespace kora {

class UserFile {
 public:
  explicit UserFile(Env& env);

  // dataPath + "USERS.DAT", read-write; current record 0. Fatal when missing
  // or not openable for reading and writing.
  void Open(const SystemConfig& config);
  // Whole records in the file, taken afresh.
  int32_t RecordCount();
  // Reads record n into `record`; false (record and current number kept) when
  // n is at or past the end.
  bool Read(int32_t n, UserRecord& record);
  // Writes `record` as record n (n equal to the count appends); false when n
  // is past the end.
  bool Write(int32_t n, const UserRecord& record);
  // Closes if open, discarding a close error; current record -1.
  void Close();

  int32_t currentRecordNumber() const { return file_.currentRecordNumber(); }
  RecordFile& file() { return file_; }

 private:
  RecordFile file_;
};

}  // namespace kora
