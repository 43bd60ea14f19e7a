// One of the board's files of fixed-size entries with its group of routines
// (open, count, read, write, close), over the entry type: USERS.DAT and the
// two user indexes are the same code with their own names.
//
// Record group rules as in record_file.h: the count is taken afresh at every
// read and write; a read at or past the end and a write past the end do
// nothing; a negative number means record 0 after the bound test. Record
// numbers are 32-bit throughout, so a file of more than 65,536 records is
// walked to its end without wrapping.
#pragma once

#include <cstdint>
#include <tuple>

#include "board/record_file.h"
#include "board/system_config.h"

namespace kora {

// The board file's name (also its name in the data directory) and the names
// of its routines, as a failure reports them.
struct RecordGroupNames {
  const char* file;
  const char* open;
  const char* count;
  const char* read;
  const char* write;
};

// Entry: a record type with a std::array `bytes` of the entry's size.
template <typename Entry>
class RecordGroup {
 public:
  static constexpr uint32_t ENTRY_SIZE = std::tuple_size_v<decltype(Entry::bytes)>;

  RecordGroup(Env& env, const RecordGroupNames& names) : names_(names), file_(env, names.file, ENTRY_SIZE) {}

  // dataPath + the file's name, read-write; current record 0. Fatal when
  // missing (the program never creates these) or not openable for reading
  // and writing.
  void Open(const SystemConfig& config) {
    file_.Open(config.drives, config.dataPath() + names_.file, OPEN_MODE_READ_WRITE, names_.open);
  }
  // Whole records in the file, taken afresh.
  int32_t RecordCount() { return file_.RecordCount(names_.count); }
  // Record n is below the count, asked afresh only when the last answer says no.
  bool Holds(int32_t n) { return file_.Holds(n, names_.count); }
  // Reads record n into `into` (the group's own entry buffer when not
  // given); false (buffer and current number kept) when n is at or past the
  // end.
  bool Read(int32_t n, Entry& into) { return file_.ReadRecord(n, into.bytes.data(), names_.read); }
  bool Read(int32_t n) { return Read(n, entry); }
  // The same, always from the file, never from the read-ahead window.
  bool ReadFresh(int32_t n) { return file_.ReadRecordFresh(n, entry.bytes.data(), names_.read); }
  void SetReadAhead(size_t bytes) { file_.SetReadAhead(bytes); }
  // Writes `from` (or the entry buffer) as record n (n equal to the count
  // appends); false when n is past the end.
  bool Write(int32_t n, const Entry& from) { return file_.WriteRecord(n, from.bytes.data(), names_.write); }
  bool Write(int32_t n) { return Write(n, entry); }
  // Closes if open, discarding a close error; current record -1.
  void Close() { file_.Close(); }

  int32_t currentRecordNumber() const { return file_.currentRecordNumber(); }
  RecordFile& file() { return file_; }

  // The entry buffer of the routines that take none.
  Entry entry;

 private:
  RecordGroupNames names_;
  RecordFile file_;
};

}  // namespace kora
