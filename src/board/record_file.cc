/*
 * Moves fixed-size records between callers and a file handle of the Env. The opening calls drop
 * the old file, settle the host path and reset the shared state through Opened. Reads meet in
 * Transfer, which serves them from the read-ahead window or the file; writes go to the file and
 * are copied into the window where they overlap it. position_ is where the caller stands, and the
 * host's own position may differ from it while hostPositionStale_ is set. RecordWriteBatch sits on
 * top, announcing a group of writes before making them.
 */
#include "board/record_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/dos_path.h"
#include "util/run_end.h"

namespace kora {

// A record size of 0 becomes 1, as the counts divide by it.
RecordFile::RecordFile(Env& env, std::string boardName, uint32_t recordSize)
    : env_(env), boardName_(std::move(boardName)), recordSize_(recordSize ? recordSize : 1) {}

RecordFile::~RecordFile() { Close(); }

void RecordFile::Fail(const IoStatus& status, const char* where) const {
  throw IoFailure(status.dosError, where, boardName_, hostPath_, status.hostText);
}

// On failure hostPath_ takes the DOS path before Fail is called, because Fail puts hostPath_ into
// the exception.
void RecordFile::Resolve(const BoardDrives* board, const std::string& dosPath, const char* where) {
  ResolvedPath resolved = board ? ResolveBoardPath(env_, *board, dosPath) : ResolveDosPath(env_, dosPath);
  hostPath_ = resolved.status.ok() ? resolved.hostPath : dosPath;
  if (!resolved.status.ok()) Fail(resolved.status, where);
}

void RecordFile::OpenResolved(bool readOnly, const char* where) {
  IoStatus s = env_.OpenExisting(hostPath_, readOnly, &handle_);
  if (!s.ok()) {
    // Whatever the failed call left in the handle is dropped, so IsOpen stays false and the
    // destructor closes nothing.
    handle_ = NO_FILE;
    Fail(s, where);
  }
  Opened();
}

void RecordFile::CreateResolved(const char* where) {
  IoStatus s = env_.Create(hostPath_, &handle_);
  if (!s.ok()) {
    handle_ = NO_FILE;
    Fail(s, where);
  }
  Opened();
}

void RecordFile::Open(const std::string& dosPath, uint8_t openMode, const char* where) {
  (void)openMode;  // read-write access in every mode; see the header
  // Closing comes first, so a path that fails to resolve leaves this object closed and not still
  // on the previous file.
  Close();
  Resolve(nullptr, dosPath, where);
  OpenResolved(/*readOnly=*/false, where);
}

void RecordFile::Open(const BoardDrives& board, const std::string& dosPath, uint8_t openMode,
                      const char* where) {
  (void)openMode;
  Close();
  Resolve(&board, dosPath, where);
  OpenResolved(/*readOnly=*/false, where);
}

void RecordFile::OpenReadOnly(const std::string& dosPath, const char* where) {
  Close();
  Resolve(nullptr, dosPath, where);
  OpenResolved(/*readOnly=*/true, where);
}

void RecordFile::Create(const std::string& dosPath, const char* where) {
  Close();
  Resolve(nullptr, dosPath, where);
  CreateResolved(where);
}

void RecordFile::Create(const BoardDrives& board, const std::string& dosPath, const char* where) {
  Close();
  Resolve(&board, dosPath, where);
  CreateResolved(where);
}

void RecordFile::OpenAtHostPath(const std::string& hostPath, const char* where) {
  Close();
  hostPath_ = hostPath;
  OpenResolved(/*readOnly=*/false, where);
}

void RecordFile::CreateAtHostPath(const std::string& hostPath, const char* where) {
  Close();
  hostPath_ = hostPath;
  CreateResolved(where);
}

// Shared end of the opening calls. A known size of -1 makes the first record read ask the file,
// and an empty window keeps bytes of an earlier file from being served. readAhead_ keeps its
// setting.
void RecordFile::Opened() {
  current_ = 0;
  position_ = 0;
  hostPositionStale_ = false;
  knownSize_ = -1;
  windowBytes_ = 0;
}

// Frees the window's memory too. position_ and hostPositionStale_ stay, so the next transfer still
// starts where the caller stands.
void RecordFile::SetReadAhead(size_t bytes) {
  readAhead_ = bytes;
  windowBytes_ = 0;
  window_.clear();
  window_.shrink_to_fit();
}

int64_t RecordFile::SizeBytes(const char* where) {
  if (!IsOpen()) Fail(IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"), where);
  int64_t bytes = 0;
  IoStatus s = env_.Size(handle_, &bytes);
  if (!s.ok()) Fail(s, where);
  // Transfer and KnownToHold judge later reads by this value until it is asked again or a write
  // extends it.
  knownSize_ = bytes;
  return bytes;
}

namespace {
// Rounds down and stops at the largest int32_t: 3,000,000,000 records are reported as
// 2,147,483,647.
int32_t RecordsIn(int64_t bytes, uint32_t recordSize) {
  int64_t records = bytes / recordSize;
  if (records > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(records);
}
}  // namespace

int32_t RecordFile::RecordCount(const char* where) { return RecordsIn(SizeBytes(where), recordSize_); }

int32_t RecordFile::KnownRecordCount() const {
  return knownSize_ < 0 ? -1 : RecordsIn(knownSize_, recordSize_);
}

// Makes no check against the count; the record calls do that first. position_ changes only once
// the host has moved, so a failed seek leaves it as it was.
void RecordFile::Seek(int64_t record, const char* where) {
  if (!IsOpen()) Fail(IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"), where);
  const int64_t offset = record * static_cast<int64_t>(recordSize_);
  IoStatus s = env_.Seek(handle_, offset);
  if (!s.ok()) Fail(s, where);
  position_ = offset;
  hostPositionStale_ = false;
}

// The host's position follows this file's again before a transfer of its own.
void RecordFile::SyncPosition(const char* where) {
  if (!hostPositionStale_) return;
  IoStatus s = env_.Seek(handle_, position_);
  if (!s.ok()) Fail(s, where);
  hostPositionStale_ = false;
}

// A short read is no failure here: the position advances by what came, and the caller decides what
// a shortfall means.
size_t RecordFile::ReadFromFile(void* buf, size_t bytes, const char* where) {
  SyncPosition(where);
  size_t got = 0;
  IoStatus s = env_.Read(handle_, buf, bytes, &got);
  if (!s.ok()) Fail(s, where);
  position_ += static_cast<int64_t>(got);
  return got;
}

size_t RecordFile::Transfer(void* buf, size_t bytes, bool fresh, const char* where) {
  if (!IsOpen()) Fail(IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"), where);
  const int64_t end = position_ + static_cast<int64_t>(bytes);
  // Only bytes the last size query saw come from a window; anything past
  // them is read from the file, which tells how far it now reaches.
  if (fresh || bytes == 0 || readAhead_ == 0 || bytes > readAhead_ || end > knownSize_) {
    return ReadFromFile(buf, bytes, where);
  }
  const int64_t windowEnd = windowStart_ + static_cast<int64_t>(windowBytes_);
  // Refills when the wanted bytes are not wholly inside the window. With a window of 65536 bytes
  // and records of 100, record 654 ends at 65500 and is served from memory; record 655 would end
  // at 65600, so a new window is taken from 65500.
  if (position_ < windowStart_ || end > windowEnd) {
    window_.resize(readAhead_);
    const int64_t start = position_;
    // Emptied before the read, so that a read that throws does not leave old bytes filed under the
    // new start.
    windowBytes_ = 0;
    windowStart_ = start;
    windowBytes_ = ReadFromFile(window_.data(), readAhead_, where);
    // The read moved position_ to the window's end. It goes back to the caller's place, while the
    // host stays ahead and is marked stale.
    position_ = start;
    hostPositionStale_ = true;
  }
  const size_t offset = static_cast<size_t>(position_ - windowStart_);
  // The window can be shorter than asked if the file has shrunk; the test keeps the unsigned
  // subtraction from wrapping.
  const size_t got = std::min(bytes, windowBytes_ > offset ? windowBytes_ - offset : 0);
  if (got != 0) std::memcpy(buf, window_.data() + offset, got);
  position_ += static_cast<int64_t>(got);
  hostPositionStale_ = true;
  return got;
}

void RecordFile::ReadFull(void* buf, uint32_t records, const char* where) {
  size_t want = static_cast<size_t>(records) * recordSize_;
  if (Transfer(buf, want, /*fresh=*/false, where) != want) {
    Fail(IoStatus::Error(ERR_READ_PAST_END, "read past the end of the file"), where);
  }
}

void RecordFile::ReadFullFresh(void* buf, uint32_t records, const char* where) {
  size_t want = static_cast<size_t>(records) * recordSize_;
  if (Transfer(buf, want, /*fresh=*/true, where) != want) {
    Fail(IoStatus::Error(ERR_READ_PAST_END, "read past the end of the file"), where);
  }
}

void RecordFile::WriteFull(const void* buf, uint32_t records, const char* where) {
  if (!IsOpen()) Fail(IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"), where);
  size_t want = static_cast<size_t>(records) * recordSize_;
  // Without this, a write after a read served by the window would land where the window's own read
  // ended.
  SyncPosition(where);
  size_t put = 0;
  IoStatus s = env_.Write(handle_, buf, want, &put);
  // What reached the file shows in the window, whatever came of the write.
  const int64_t from = std::max(position_, windowStart_);
  // Copies just the overlap: with a window over bytes 1000 to 2000, 100 bytes written at 1950
  // update its last 50. An empty window ends at its start, so nothing is copied.
  const int64_t to = std::min(position_ + static_cast<int64_t>(put),
                              windowStart_ + static_cast<int64_t>(windowBytes_));
  if (from < to) {
    std::memcpy(window_.data() + (from - windowStart_),
                static_cast<const uint8_t*>(buf) + (from - position_), static_cast<size_t>(to - from));
  }
  position_ += static_cast<int64_t>(put);
  if (knownSize_ >= 0) knownSize_ = std::max(knownSize_, position_);
  // Checked after the bookkeeping, so position, size and window match what a partly failed write
  // put in the file. The host's error takes precedence over a short count.
  if (!s.ok()) Fail(s, where);
  if (put != want) Fail(IoStatus::Error(ERR_DISK_WRITE, "short write"), where);
}

void RecordFile::AnnounceWrites(const PlannedWrite* writes, size_t count, const char* where) {
  if (!IsOpen()) Fail(IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"), where);
  IoStatus s = env_.AnnounceWrites(handle_, writes, count);
  if (!s.ok()) Fail(s, where);
}

void RecordFile::WriteFullOver(const void* buf, uint32_t records, const void* old, size_t oldBytes,
                               const char* where) {
  // The plan points into the caller's buffers and carries position_, which is where WriteFull will
  // write even if the host's position is stale now.
  const PlannedWrite w{position_, static_cast<const uint8_t*>(buf), records * recordSize_,
                       static_cast<const uint8_t*>(old), static_cast<uint32_t>(oldBytes)};
  AnnounceWrites(&w, 1, where);
  WriteFull(buf, records, where);
}

size_t RecordFile::ReadCounted(void* buf, size_t bytes, const char* where) {
  return Transfer(buf, bytes, /*fresh=*/false, where);
}

size_t RecordFile::ReadCountedFresh(void* buf, size_t bytes, const char* where) {
  return Transfer(buf, bytes, /*fresh=*/true, where);
}

// A negative n passes once a size is known, even 0, because the comparison is signed.
bool RecordFile::KnownToHold(int32_t n) const {
  return knownSize_ >= 0 && n < knownSize_ / recordSize_;
}

bool RecordFile::ReadRecordAt(int32_t n, void* buf, bool fresh, const char* where) {
  const bool fromWindow = !fresh && readAhead_ != 0 && recordSize_ <= readAhead_;
  // A refusal here changes neither the buffer nor current_. The window path asks the size each
  // time; the other path asks only when the known size would refuse.
  if ((fromWindow || !KnownToHold(n)) && n >= RecordCount(where)) return false;
  const int32_t previous = current_;
  current_ = n < 0 ? 0 : n;
  Seek(current_, where);
  if (fromWindow) {
    ReadFull(buf, 1, where);
    return true;
  }
  // The record arrives in a buffer of its own: a read that comes back short
  // and is then refused leaves the caller's buffer as it was.
  record_.resize(recordSize_);
  if (Transfer(record_.data(), recordSize_, /*fresh=*/true, where) != recordSize_) {
    // The read came back short, so the size is asked again. If n is now past the end, the read is
    // refused and current_ goes back, though the position does not. Otherwise the record is read
    // once more, and a second shortfall throws.
    if (n >= RecordCount(where)) {
      current_ = previous;
      return false;
    }
    Seek(current_, where);
    ReadFullFresh(record_.data(), 1, where);
  }
  std::memcpy(buf, record_.data(), recordSize_);
  return true;
}

bool RecordFile::ReadRecord(int32_t n, void* buf, const char* where) {
  return ReadRecordAt(n, buf, /*fresh=*/false, where);
}

bool RecordFile::ReadRecordFresh(int32_t n, void* buf, const char* where) {
  return ReadRecordAt(n, buf, /*fresh=*/true, where);
}

// Tests against a size just asked, since writing beyond the end would leave a gap. In a file of 38
// bytes with records of 7 the count is 5: record 5 is written at offset 35, over the three odd
// bytes, and record 6 is refused.
bool RecordFile::WriteRecord(int32_t n, const void* buf, const char* where) {
  if (n > RecordCount(where)) return false;
  current_ = n < 0 ? 0 : n;
  Seek(current_, where);
  WriteFull(buf, 1, where);
  return true;
}

void RecordFile::Close() {
  if (IsOpen()) (void)env_.Close(handle_);
  handle_ = NO_FILE;
  current_ = -1;
  knownSize_ = -1;
  windowBytes_ = 0;
}

void RecordFile::CloseChecked(const char* where) {
  if (!IsOpen()) Fail(IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"), where);
  IoStatus s = env_.Close(handle_);
  // Cleared before Fail throws, so the destructor does not close the same handle again.
  handle_ = NO_FILE;
  current_ = -1;
  knownSize_ = -1;
  windowBytes_ = 0;
  if (!s.ok()) Fail(s, where);
}

// May write and throw, as the last record of a full batch flushes it. Anything below MOST reaches
// the file only through a call of Flush; no destructor makes one.
void RecordWriteBatch::Add(int32_t n, const uint8_t* bytes, const uint8_t* old) {
  const uint32_t size = file_.recordSize();
  records_.push_back(n);
  oldKnown_.push_back(old != nullptr);
  const size_t at = bytes_.size();
  bytes_.resize(at + size);
  // Grows even when old is nullptr, so that entry i starts at i * size in both arrays.
  olds_.resize(at + size);
  for (uint32_t i = 0; i < size; ++i) bytes_[at + i] = bytes[i];
  if (old) {
    for (uint32_t i = 0; i < size; ++i) olds_[at + i] = old[i];
  }
  if (records_.size() == MOST) Flush();
}

void RecordWriteBatch::Flush() {
  if (records_.empty()) return;
  const uint32_t size = file_.recordSize();
  std::vector<PlannedWrite> planned(records_.size());
  for (size_t i = 0; i < records_.size(); ++i) {
    // Widened before multiplying: record 5,000,000 of 968 bytes starts at 4,840,000,000, beyond 32
    // bits. The pointers stay good because neither array changes until the clears below.
    planned[i] = PlannedWrite{int64_t{records_[i]} * size, &bytes_[i * size], size,
                              oldKnown_[i] ? &olds_[i * size] : nullptr, oldKnown_[i] ? size : 0};
  }
  file_.AnnounceWrites(planned.data(), planned.size(), where_);
  for (size_t i = 0; i < records_.size(); ++i) {
    // Seeks directly, so there is no test against the count and currentRecordNumber does not
    // change. A record added twice ends with the bytes added last.
    file_.Seek(records_[i], where_);
    file_.WriteFull(&bytes_[i * size], 1, where_);
  }
  // Not reached when a write throws; the entries then remain in the batch.
  records_.clear();
  oldKnown_.clear();
  bytes_.clear();
  olds_.clear();
}

}  // namespace kora
