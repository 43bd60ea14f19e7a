#include "msgbase/squish.h"

#include <algorithm>

#include "msgbase/base_files.h"
#include "msgbase/region_lock.h"
#include "util/bytes.h"

namespace kora {

namespace {

constexpr uint32_t UID_AT = 20, END_FRAME_AT = 120, SZ_SQHDR_AT = 130;
constexpr uint32_t FRAME_TYPE_AT = 24;
constexpr uint32_t FROM_AT = 4, TO_AT = 40, NAME_SIZE = 36;

}  // namespace

SquishBase::SquishBase(Env& env, ShareState& share) : env_(env), share_(share) {
  sqi_.emplace(env, ".SQI", SQUISH_INDEX_RECORD_SIZE);
  sql_.emplace(env, ".SQL", SQUISH_LASTREAD_RECORD_SIZE);
  sqd_.emplace(env, ".SQD", 1);
}

void SquishBase::Open(const BoardDrives& board, const Text& basePath) {
  const char* where = "OpenSquishBase";
  SetShareMode(share_, SHARED_OPEN_MODE);
  const BaseFileChoice files = ChooseBaseFiles(env_, board, basePath, {".SQI", ".SQL", ".SQD"});
  notes_ = BaseOpenNotes{};
  notes_.duplicateSets = files.duplicateNote;
  notes_.basePath = basePath;
  const uint32_t sizes[] = {SQUISH_INDEX_RECORD_SIZE, SQUISH_LASTREAD_RECORD_SIZE, 1};
  std::optional<RecordFile>* targets[] = {&sqi_, &sql_, &sqd_};
  for (size_t i = 0; i < 3; ++i) {
    if (OpenOrCreateBaseFile(env_, board, *targets[i], files.files[i], sizes[i], share_.openMode, where)) {
      notes_.created.push_back((*targets[i])->hostPath());
    }
  }
  // The purge walks the index and the frames front to back; the frame header
  // it writes is read afresh under the lock (MarkMessageFree).
  sqi_->SetReadAhead(READ_AHEAD_BYTES);
  sqd_->SetReadAhead(READ_AHEAD_BYTES);
  headerLen_ = 0;
  currentFrameOffset_ = 0;
}

// A failed close ends the run, as for the JAM base.
void SquishBase::Close() {
  const char* where = "CloseSquishBase";
  for (std::optional<RecordFile>* f : {&sqi_, &sql_, &sqd_}) {
    if (*f && (*f)->IsOpen()) (*f)->CloseChecked(where);
  }
  headerLen_ = 0;
  currentFrameOffset_ = 0;
}

int32_t SquishBase::MessageCount() { return sqi_->RecordCount("SquishMessageCount"); }

void SquishBase::ReadBaseHeader() {
  const char* where = "ReadSquishBaseHeader";
  if (sqd_->SizeBytes(where) < SQUISH_MIN_HEADER_BYTES) {
    baseHeader_.fill(0);
    PutU16(&baseHeader_[0], SQUISH_BASE_HEADER_SIZE);
    PutU32(&baseHeader_[UID_AT], 1);  // the first message gets number 1
    PutU32(&baseHeader_[END_FRAME_AT], SQUISH_BASE_HEADER_SIZE);
    PutU16(&baseHeader_[SZ_SQHDR_AT], SQUISH_FRAME_HEADER_SIZE);
    headerLen_ = SQUISH_BASE_HEADER_SIZE;
    WriteBaseHeader();
    return;
  }
  sqd_->Seek(0, where);
  sqd_->ReadFull(baseHeader_.data(), 2, where);
  headerLen_ = GetU16(&baseHeader_[0]);
  uint32_t take = std::min<uint32_t>(headerLen_, SQUISH_BASE_HEADER_SIZE);
  sqd_->Seek(0, where);
  sqd_->ReadFull(baseHeader_.data(), take, where);
  currentFrameOffset_ = 0;
}

void SquishBase::WriteBaseHeader() {
  const char* where = "WriteSquishBaseHeader";
  // Nobody can be using an empty data file, so its first header needs no lock.
  if (sqd_->SizeBytes(where) != 0 && !LockWithRetry(*sqd_, lockHeld_, waitNotice_)) return;
  sqd_->Seek(0, where);
  sqd_->WriteFull(baseHeader_.data(), SQUISH_BASE_HEADER_SIZE, where);
  UnlockWithRetry(*sqd_, lockHeld_);
  currentFrameOffset_ = 0;
}

// szSqhdr is taken only from this base's own header. A header too short to
// hold it (len below 132) gives 0, as a base read first in a run would find
// in the zeroed buffer: its frames are then read at ofs itself and never
// written, since nothing tells where their frameType lies.
uint16_t SquishBase::szSqhdr() const {
  return headerLen_ >= SQUISH_MIN_HEADER_BYTES ? GetU16(&baseHeader_[SZ_SQHDR_AT]) : 0;
}

uint32_t SquishBase::frameHeaderLength() const {
  return std::min<uint32_t>(szSqhdr(), SQUISH_FRAME_HEADER_SIZE);
}

void SquishBase::ReadIndexRecord(int32_t n, const char* where, bool fresh) {
  if (fresh) {
    sqi_->ReadRecordFresh(n, index_.data(), where);
  } else {
    sqi_->ReadRecord(n, index_.data(), where);
  }
}

// A frame cannot start inside the base header: such a record (a blank one
// of zeros, or a negative ofs) points at no message.
std::optional<int64_t> SquishBase::FrameOffset() const {
  int64_t ofs = GetI32(&index_[0]);
  if (ofs < headerLen_) return std::nullopt;
  return ofs;
}

bool SquishBase::ReadMessageHeader(int32_t n) {
  ReadIndexRecord(n, "ReadSquishIndexRecord");
  std::optional<int64_t> ofs = FrameOffset();
  if (!ofs) return false;
  currentFrameOffset_ = *ofs;
  if (uint32_t length = frameHeaderLength(); length != 0) {
    sqd_->Seek(*ofs, "ReadFrameHeader");
    sqd_->ReadFull(frame_.data(), length, "ReadFrameHeader");
  }
  // The message header follows the whole frame header, however much of it
  // this program reads.
  currentFrameOffset_ = *ofs + szSqhdr();
  sqd_->Seek(currentFrameOffset_, "ReadSquishMessageHeader");
  sqd_->ReadFull(message_.data(), SQUISH_MESSAGE_HEADER_SIZE, "ReadSquishMessageHeader");
  return true;
}

Text SquishBase::fromName() const { return CStringToText(&message_[FROM_AT], NAME_SIZE, NAME_SIZE); }
Text SquishBase::toName() const { return CStringToText(&message_[TO_AT], NAME_SIZE, NAME_SIZE); }

bool SquishBase::MarkMessageFree(int32_t n) {
  const char* where = "WriteFrameHeader";
  lockRefused_ = false;
  ReadIndexRecord(n, "ReadSquishIndexRecord", /*fresh=*/true);
  std::optional<int64_t> ofs = FrameOffset();
  if (!ofs) return false;
  currentFrameOffset_ = *ofs;
  uint32_t length = frameHeaderLength();
  if (length == 0) return false;
  lockRefused_ = !LockWithRetry(*sqd_, lockHeld_, waitNotice_);
  if (lockRefused_) return false;
  // Read afresh under the lock, so a change another program made to this
  // frame header since it was read here is written back with it.
  sqd_->Seek(*ofs, where);
  sqd_->ReadFullFresh(frame_.data(), length, where);
  PutU32(&frame_[0], SQUISH_FRAME_ID);
  PutU16(&frame_[FRAME_TYPE_AT], FRAME_FREE);
  sqd_->Seek(*ofs, where);
  sqd_->WriteFull(frame_.data(), length, where);
  UnlockWithRetry(*sqd_, lockHeld_);
  return true;
}

void SquishBase::WriteLastReads(const std::vector<int32_t>& records, uint32_t value) {
  const char* where = "WriteLastRead";
  PutU32(lastRead_.data(), value);
  RecordWriteBatch batch(*sql_, where);
  int32_t count = 0;
  for (const int32_t k : records) {
    if (batch.size() == 0) count = sql_->RecordCount(where);
    if (k > count) continue;
    const int32_t at = k < 0 ? 0 : k;
    if (at == count) ++count;  // an append
    batch.Add(at, lastRead_.data(), nullptr);
  }
  batch.Flush();
}

void SquishBase::WriteLastRead(int32_t k, uint32_t value) {
  PutU32(lastRead_.data(), value);
  sql_->WriteRecord(k, lastRead_.data(), "WriteLastRead");
}

}  // namespace kora
