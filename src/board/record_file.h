// A board file of fixed-size records, reached through the Env.
//
// Positions and counts are in records of the size the file was opened with.
// Every operation's result is checked at once; a failure ends the run by
// throwing IoFailure with the DOS error number, the routine named by `where`,
// the board file name and the host path. Only closing can be quiet.
//
// The record group rules shared by the board's files (ReadRecord/WriteRecord):
// a read of record n happens only when n is below the record count, a write
// when n is at most the count (n equal to it appends); a negative n is used as
// 0 after that test. The number of the record last used is 0 after opening and
// -1 after closing.
//
// The count: a write takes it afresh. A read from the file is judged by what
// the file returns: the size last asked (grown by this program's own writes)
// is asked again only when it would refuse the read, or when the read comes
// back short, and the test is then applied to the answer; a read that the
// answer allows and that still comes back short ends the run with error 100.
// A read served from the read-ahead window asks the size first, as the window
// cannot show that the file shrank.
//
// Read-ahead: a pass that walks a file front to back may let its reads come
// from a window of the file taken in one transfer (SetReadAhead). The window
// serves only bytes below the size the file had at the last size query, so a
// file that shrinks is seen to shrink and one that grows is read to its new
// end. The program's own writes go through to the window. What another program
// writes into a window's range after it was taken is not seen: a read whose
// bytes are written back, or that must see such a change (reads under a lock),
// uses the Fresh calls, which always go to the file.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_path.h"
#include "platform/env.h"

namespace kora {

// DOS open mode 2: read-write access, compatibility sharing. The board's own
// files (CONFIG.MG, USERS.DAT, the indexes, CONFRENC.DAT) always open with it.
constexpr uint8_t OPEN_MODE_READ_WRITE = 2;

// The read-ahead window of the passes that walk a file front to back.
constexpr size_t READ_AHEAD_BYTES = 64 * 1024;

class RecordFile {
 public:
  // boardName is the file's name as the sysop knows it ("USERS.DAT"); it is
  // what error messages name.
  RecordFile(Env& env, std::string boardName, uint32_t recordSize);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens the existing file at a DOS path for reading and writing. The open
  // mode's sharing bits have no host counterpart: the host has no deny modes,
  // so every mode opens the file for reading and writing alike.
  // Paths read from the board's files pass the board's drives, which they
  // stay on; the sysop's own paths (CONFIG.MG in the board directory, the
  // rule file) and host paths KORA recorded itself pass none (dos_path.h).
  void Open(const std::string& dosPath, uint8_t openMode, const char* where);
  void Open(const BoardDrives& board, const std::string& dosPath, uint8_t openMode,
            const char* where);
  // Opens the file read-only (the rule file is the only such file).
  void OpenReadOnly(const std::string& dosPath, const char* where);
  // Creates the file empty (truncating one of that name), for reading and writing.
  void Create(const std::string& dosPath, const char* where);
  void Create(const BoardDrives& board, const std::string& dosPath, const char* where);
  // The same at a host path already resolved (a message base's files, named
  // exactly as they are to be found or created).
  void OpenAtHostPath(const std::string& hostPath, const char* where);
  void CreateAtHostPath(const std::string& hostPath, const char* where);

  bool IsOpen() const { return handle_ != NO_FILE; }

  // Asks the file for its size.
  int64_t SizeBytes(const char* where);
  // The size as last asked, grown by this program's writes since; -1 before
  // the first question.
  int64_t KnownSizeBytes() const { return knownSize_; }
  // Whole records in the file, asked afresh; a partial last record is not counted.
  int32_t RecordCount(const char* where);
  // The same from the size last asked, grown by own writes; -1 before the first question.
  int32_t KnownRecordCount() const;
  // Record n is below the count: asked afresh only when the size last asked
  // would say no (the loop of a walk that goes on to a grown file's new end).
  bool Holds(int32_t n, const char* where) { return KnownToHold(n) || n < RecordCount(where); }
  void Seek(int64_t record, const char* where);
  // A full transfer: all `records` records, or error 100 (read) / 101 (write).
  void ReadFull(void* buf, uint32_t records, const char* where);
  void WriteFull(const void* buf, uint32_t records, const char* where);
  // The same for bytes that replace `old` (`oldBytes` long: fewer at the end
  // of the file), as this program has just read them at the position: they
  // need not be read again to be journaled.
  void WriteFullOver(const void* buf, uint32_t records, const void* old, size_t oldBytes, const char* where);
  // Tells the Env of writes about to be made to this file (Env::AnnounceWrites).
  void AnnounceWrites(const PlannedWrite* writes, size_t count, const char* where);
  // A counted transfer: moves what it can; returns the bytes actually read.
  size_t ReadCounted(void* buf, size_t bytes, const char* where);
  // The same, always from the file itself, never from the read-ahead window.
  void ReadFullFresh(void* buf, uint32_t records, const char* where);
  size_t ReadCountedFresh(void* buf, size_t bytes, const char* where);

  // Reads of at most `bytes` bytes may come from a window of that size; 0
  // turns read-ahead off. Dropped with the window at every open and close.
  void SetReadAhead(size_t bytes);

  // The record group rules (see above); true when a record was transferred.
  bool ReadRecord(int32_t n, void* buf, const char* where);
  bool ReadRecordFresh(int32_t n, void* buf, const char* where);
  bool WriteRecord(int32_t n, const void* buf, const char* where);

  int32_t currentRecordNumber() const { return current_; }

  // Closes; an error of the close is discarded. Harmless when not open.
  void Close();
  // Closes and ends the run when the close fails.
  void CloseChecked(const char* where);

  FileHandle handle() const { return handle_; }
  uint32_t recordSize() const { return recordSize_; }
  const std::string& boardName() const { return boardName_; }
  // For files whose name comes from a record (an area's selection file).
  void SetBoardName(std::string boardName) { boardName_ = std::move(boardName); }
  const std::string& hostPath() const { return hostPath_; }
  Env& env() { return env_; }

  // Ends the run with the given status as a failure of this file.
  [[noreturn]] void Fail(const IoStatus& status, const char* where) const;

 private:
  // `board` is nullptr for the sysop's paths.
  void Resolve(const BoardDrives* board, const std::string& dosPath, const char* where);
  void OpenResolved(bool readOnly, const char* where);
  void CreateResolved(const char* where);
  void Opened();
  // Moves bytes at the position, from the window when it may, else from the file.
  size_t Transfer(void* buf, size_t bytes, bool fresh, const char* where);
  bool ReadRecordAt(int32_t n, void* buf, bool fresh, const char* where);
  // False when the size last asked would refuse a read of record n.
  bool KnownToHold(int32_t n) const;
  size_t ReadFromFile(void* buf, size_t bytes, const char* where);
  void SyncPosition(const char* where);

  Env& env_;
  std::string boardName_;
  uint32_t recordSize_;
  std::string hostPath_;
  FileHandle handle_ = NO_FILE;
  int32_t current_ = -1;

  int64_t position_ = 0;        // where the next transfer starts
  bool hostPositionStale_ = false;  // reads served by the window did not move the host's
  int64_t knownSize_ = -1;      // bytes at the last size query, grown by own writes; -1 before one
  std::vector<uint8_t> record_; // a record read from the file, before it is taken
  size_t readAhead_ = 0;
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  size_t windowBytes_ = 0;      // valid bytes in window_
};

// Writes of single records to one file, each written whole by a write of its
// own in the order they were added, and announced to the Env a batch at a
// time before the batch's first write (Env::AnnounceWrites): the journal
// takes a batch's entries in one write. Used where a pass knows its writes
// ahead, and has decided each of them, before it makes the first.
class RecordWriteBatch {
 public:
  static constexpr size_t MOST = 1024;

  RecordWriteBatch(RecordFile& file, const char* where) : file_(file), where_(where) {}
  // A write of one record at record n, with the record as the program read
  // it there (nullptr: not read). The bytes are copied; MOST added make the
  // batch.
  void Add(int32_t n, const uint8_t* bytes, const uint8_t* old);
  size_t size() const { return records_.size(); }
  // Announces and makes the writes added.
  void Flush();

 private:
  RecordFile& file_;
  const char* where_;
  std::vector<int32_t> records_;
  std::vector<bool> oldKnown_;
  std::vector<uint8_t> bytes_, olds_;  // a record each
};

}  // namespace kora
