#include "msgbase/jam.h"

#include <algorithm>

#include "msgbase/base_files.h"
#include "msgbase/region_lock.h"
#include "util/bytes.h"
#include "platform/now.h"
#include "util/calendar.h"

namespace kora {

namespace {

constexpr uint32_t SUBFIELD_LEN_AT = 8, ATTRIBUTE_AT = 52, HDR_OFFSET_AT = 4;
constexpr uint32_t MOD_COUNTER_AT = 8, COUNTERS_SIZE = 8;  // modCounter and activeMsgs
constexpr uint8_t SIGNATURE[4] = {0x4A, 0x41, 0x4D, 0x00};

}  // namespace

JamBase::JamBase(Env& env, ShareState& share) : env_(env), share_(share) {
  jdx_.emplace(env, ".JDX", JAM_INDEX_RECORD_SIZE);
  jlr_.emplace(env, ".JLR", JAM_LASTREAD_RECORD_SIZE);
  jhr_.emplace(env, ".JHR", 1);
  jdt_.emplace(env, ".JDT", 1);
}

void JamBase::Open(const BoardDrives& board, const Text& basePath) {
  const char* where = "OpenJamBase";
  SetShareMode(share_, SHARED_OPEN_MODE);
  const BaseFileChoice files = ChooseBaseFiles(env_, board, basePath, {".JDX", ".JLR", ".JHR", ".JDT"});
  notes_ = BaseOpenNotes{};
  notes_.duplicateSets = files.duplicateNote;
  notes_.basePath = basePath;
  const uint32_t sizes[] = {JAM_INDEX_RECORD_SIZE, JAM_LASTREAD_RECORD_SIZE, 1, 1};
  std::optional<RecordFile>* targets[] = {&jdx_, &jlr_, &jhr_, &jdt_};
  for (size_t i = 0; i < 4; ++i) {
    if (OpenOrCreateBaseFile(env_, board, *targets[i], files.files[i], sizes[i], share_.openMode, where)) {
      notes_.created.push_back((*targets[i])->hostPath());
    }
  }
  // The purge walks the index and the headers front to back; what it writes
  // is read afresh under the lock (MarkMessageDeleted).
  jdx_->SetReadAhead(READ_AHEAD_BYTES);
  jhr_->SetReadAhead(READ_AHEAD_BYTES);
  indexRecordNumber_ = 0;
  currentHeaderOffset_ = 0;
}

// A failed close ends the run like any other failed file call: after the
// header writes it can be the only sign that they did not reach the disk.
void JamBase::Close() {
  const char* where = "CloseJamBase";
  for (std::optional<RecordFile>* f : {&jdx_, &jlr_, &jhr_, &jdt_}) {
    if (*f && (*f)->IsOpen()) (*f)->CloseChecked(where);
  }
  indexRecordNumber_ = 0;
  currentHeaderOffset_ = 0;
}

int32_t JamBase::MessageCount() { return jdx_->RecordCount("JamMessageCount"); }

void JamBase::ReadHeaderInfo() {
  const char* where = "ReadJamHeaderInfo";
  if (jhr_->SizeBytes(where) < JAM_HEADER_INFO_SIZE) {
    headerInfo_.fill(0);
    std::copy(std::begin(SIGNATURE), std::end(SIGNATURE), headerInfo_.begin());
    PutI32(&headerInfo_[4], UnixNow(env_));
    PutU32(&headerInfo_[16], 0xFFFFFFFFu);  // no password
    PutU32(&headerInfo_[20], 1);            // message numbers start at 1
    WriteHeaderInfo();
    return;
  }
  jhr_->Seek(0, where);
  jhr_->ReadFull(headerInfo_.data(), JAM_HEADER_INFO_SIZE, where);
  currentHeaderOffset_ = 0;
}

void JamBase::WriteHeaderInfo() {
  const char* where = "WriteJamHeaderInfo";
  // Nobody can be using an empty header file, so its first block needs no lock.
  if (jhr_->SizeBytes(where) != 0 && !LockWithRetry(*jhr_, lockHeld_, waitNotice_)) return;
  jhr_->Seek(0, where);
  jhr_->WriteFull(headerInfo_.data(), JAM_HEADER_INFO_SIZE, where);
  UnlockWithRetry(*jhr_, lockHeld_);
  currentHeaderOffset_ = 0;
}

void JamBase::ReadIndexRecord(int32_t n, bool fresh) {
  const char* where = "ReadJamIndexRecord";
  if (fresh ? jdx_->ReadRecordFresh(n, index_.data(), where) : jdx_->ReadRecord(n, index_.data(), where)) {
    indexRecordNumber_ = jdx_->currentRecordNumber();
  }
}

bool JamBase::HeaderFits(int64_t h, const char* where) {
  return h >= JAM_HEADER_INFO_SIZE && h + JAM_MESSAGE_HEADER_SIZE <= jhr_->SizeBytes(where);
}

bool JamBase::ReadMessageHeader(int32_t n) {
  const char* where = "ReadJamMessageHeader";
  ReadIndexRecord(n, /*fresh=*/false);
  int32_t h = GetI32(&index_[HDR_OFFSET_AT]);
  if (!HeaderFits(h, where)) return false;
  currentHeaderOffset_ = h;
  jhr_->Seek(h, where);
  // A short read (the file shrank meanwhile) is not fatal; what was read counts.
  jhr_->ReadCounted(header_.data(), JAM_MESSAGE_HEADER_SIZE, where);
  return true;
}

void JamBase::FindSubfield(uint32_t id) {
  const char* where = "FindJamSubfield";
  foundText_.clear();
  foundHeader_.fill(0);
  PutU16(&foundHeader_[0], 0xFFFF);
  int32_t subfieldLen = GetI32(&header_[SUBFIELD_LEN_AT]);
  if (subfieldLen < static_cast<int32_t>(JAM_SUBFIELD_HEADER_SIZE)) return;
  // The size asked when the message's header was found to fit.
  int64_t size = jhr_->KnownSizeBytes();
  if (size < 0) size = jhr_->SizeBytes(where);
  int64_t pos = static_cast<int64_t>(currentHeaderOffset_) + JAM_MESSAGE_HEADER_SIZE;
  if (pos + subfieldLen > size) return;
  int64_t consumed = 0;
  for (;;) {
    std::array<uint8_t, JAM_SUBFIELD_HEADER_SIZE> sub{};
    jhr_->Seek(pos, where);
    size_t got = jhr_->ReadCounted(sub.data(), sub.size(), where);
    if (got == 0) break;
    pos += static_cast<int64_t>(got);
    consumed += static_cast<int64_t>(got);
    // The data counts with the bytes the file holds of it; only the first 255
    // are kept as text, and the next subfield starts behind all of it.
    int64_t datLen = GetU32(&sub[4]);
    int64_t present = std::clamp<int64_t>(size - pos, 0, datLen);
    Text text(static_cast<size_t>(std::min<int64_t>(present, MAX_TEXT)), '\0');
    if (!text.empty()) text.resize(jhr_->ReadCounted(text.data(), text.size(), where));
    if (GetU16(&sub[0]) == id) {
      foundHeader_ = sub;
      foundText_ = std::move(text);
      break;
    }
    // Data running past the end of the file: nothing can follow it.
    if (present < datLen) break;
    pos += datLen;
    consumed += datLen;
    if (consumed >= subfieldLen) break;
  }
  jhr_->Seek(currentHeaderOffset_, where);
}

bool JamBase::MarkMessageDeleted(int32_t n) {
  const char* where = "WriteJamMessageHeader";
  ReadIndexRecord(n, /*fresh=*/true);
  lockRefused_ = !LockWithRetry(*jhr_, lockHeld_, waitNotice_);
  if (lockRefused_) return false;
  bool written = false;
  int32_t h = GetI32(&index_[HDR_OFFSET_AT]);
  // Read afresh under the lock, so a change another program made to this
  // header since it was read here is written back along with the bit.
  std::array<uint8_t, JAM_MESSAGE_HEADER_SIZE> fresh{};
  if (HeaderFits(h, where)) {
    jhr_->Seek(h, where);
    if (jhr_->ReadCountedFresh(fresh.data(), fresh.size(), where) == fresh.size()) {
      currentHeaderOffset_ = h;
      header_ = fresh;
      uint32_t attribute = GetU32(&header_[ATTRIBUTE_AT]);
      PutU32(&header_[ATTRIBUTE_AT], attribute | JAM_MSG_DELETED);
      jhr_->Seek(h, where);
      jhr_->WriteFull(header_.data(), JAM_MESSAGE_HEADER_SIZE, where);
      // Under the lock taken for the message header.
      if ((attribute & JAM_MSG_DELETED) == 0) {
        CountOutDeletedMessage(*jhr_, &headerInfo_[MOD_COUNTER_AT], where);
      }
      written = true;
    }
  }
  UnlockWithRetry(*jhr_, lockHeld_);
  return written;
}

uint32_t JamMessageAttribute(const uint8_t* header) { return GetU32(header + ATTRIBUTE_AT); }

// One more change, one active message fewer.
void CountOutDeletedMessage(RecordFile& jhr, uint8_t* counters, const char* where) {
  jhr.Seek(MOD_COUNTER_AT, where);
  jhr.ReadFullFresh(counters, COUNTERS_SIZE, where);
  PutU32(counters, GetU32(counters) + 1);
  uint32_t active = GetU32(counters + 4);
  if (active != 0) PutU32(counters + 4, active - 1);
  jhr.Seek(MOD_COUNTER_AT, where);
  jhr.WriteFull(counters, COUNTERS_SIZE, where);
}

}  // namespace kora
