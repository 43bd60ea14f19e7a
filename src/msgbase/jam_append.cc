#include "msgbase/jam_append.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "msgbase/base_files.h"
#include "msgbase/held_lock.h"
#include "msgbase/region_lock.h"
#include "util/bytes.h"
#include "util/calendar.h"
#include "util/name_crc.h"

namespace kora {

namespace {

constexpr uint8_t SIGNATURE[4] = {0x4A, 0x41, 0x4D, 0x00};
constexpr uint32_t MOD_COUNTER_AT = 8, ACTIVE_MSGS_AT = 12, BASE_MSG_NUM_AT = 20;
constexpr uint32_t REVISION_AT = 4, SUBFIELD_LEN_AT = 8, MSG_ID_CRC_AT = 16, REPLY_CRC_AT = 20;
constexpr uint32_t DATE_WRITTEN_AT = 36, DATE_PROCESSED_AT = 44, MESSAGE_NUMBER_AT = 48;
constexpr uint32_t ATTRIBUTE_AT = 52, TXT_OFFSET_AT = 60, TXT_LEN_AT = 64, PASSWORD_CRC_AT = 68;
constexpr uint32_t TO_CRC_AT = 0, HDR_OFFSET_AT = 4;
// A subfield area larger than this is no message KORA wrote; the walk does
// not read it.
constexpr int64_t MAX_SUBFIELD_BYTES = 64 * 1024;

void AppendSubfield(std::vector<uint8_t>& out, uint32_t loId, std::string_view data, size_t limit) {
  data = data.substr(0, limit);
  const size_t at = out.size();
  out.resize(at + JAM_SUBFIELD_HEADER_SIZE + data.size());
  PutU16(&out[at], static_cast<uint16_t>(loId));
  PutU16(&out[at + 2], 0);
  PutU32(&out[at + 4], static_cast<uint32_t>(data.size()));
  std::copy(data.begin(), data.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 8));
}

bool FitsOffset(int64_t end) { return end <= std::numeric_limits<int32_t>::max(); }

}  // namespace

uint32_t JamCrc(std::string_view name) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : name) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    crc = CrcUpdate(c, crc);
  }
  return crc;
}

JamAppender::JamAppender(Env& env, ShareState& share) : env_(env), share_(share) {}

void JamAppender::Open(JamBase& base, const BoardDrives& board, const Text& basePath) {
  base.Open(board, basePath);
  base.ReadHeaderInfo();
  base.Close();
  const char* where = "OpenJamBase";
  // The files the base's open chose (and made): found again the same way.
  const BaseFileChoice files = ChooseBaseFiles(env_, board, basePath, {".JHR", ".JDX", ".JDT"});
  OpenOrCreateBaseFile(env_, board, jhr_, files.files[0], 1, share_.openMode, where);
  OpenOrCreateBaseFile(env_, board, jdx_, files.files[1], JAM_INDEX_RECORD_SIZE, share_.openMode, where);
  OpenOrCreateBaseFile(env_, board, jdt_, files.files[2], 1, share_.openMode, where);
}

bool JamAppender::OpenExisting(const std::string& controlHostPath) {
  const char* where = "UndoLastRun";
  const SiblingFile files[] = {{&jhr_, ".JHR", 1}, {&jdx_, ".JDX", JAM_INDEX_RECORD_SIZE}, {&jdt_, ".JDT", 1}};
  return OpenSiblingFiles(env_, controlHostPath, files, std::size(files), where);
}

void JamAppender::Close() {
  const char* where = "CloseJamBase";
  for (std::optional<RecordFile>* f : {&jhr_, &jdx_, &jdt_}) {
    if (*f && (*f)->IsOpen()) (*f)->CloseChecked(where);
  }
}

OwnMessages JamAppender::FindOwnMessages() {
  const char* where = "FindOwnJamMessages";
  OwnMessages found;
  // The walk goes front to back through the index and the headers.
  jdx_->SetReadAhead(READ_AHEAD_BYTES);
  jhr_->SetReadAhead(READ_AHEAD_BYTES);
  const int32_t count = jdx_->RecordCount(where);
  const int64_t size = jhr_->SizeBytes(where);
  std::array<uint8_t, JAM_INDEX_RECORD_SIZE> index{};
  std::array<uint8_t, JAM_MESSAGE_HEADER_SIZE> header{};
  std::vector<uint8_t> subfields;
  for (int32_t n = 0; n < count; ++n) {
    if (!jdx_->ReadRecord(n, index.data(), where)) break;
    const int64_t h = GetI32(&index[HDR_OFFSET_AT]);
    if (h < JAM_HEADER_INFO_SIZE || h + JAM_MESSAGE_HEADER_SIZE > size) continue;
    jhr_->Seek(h, where);
    jhr_->ReadFull(header.data(), JAM_MESSAGE_HEADER_SIZE, where);
    if (!std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), header.begin())) continue;
    if (GetU32(&header[ATTRIBUTE_AT]) & JAM_MSG_DELETED) continue;
    const int64_t length = GetU32(&header[SUBFIELD_LEN_AT]);
    if (length > MAX_SUBFIELD_BYTES || h + JAM_MESSAGE_HEADER_SIZE + length > size) continue;
    subfields.resize(static_cast<size_t>(length));
    if (length != 0) jhr_->ReadFull(subfields.data(), static_cast<uint32_t>(length), where);
    std::optional<std::string_view> receiver, pid;
    for (size_t at = 0; at + JAM_SUBFIELD_HEADER_SIZE <= subfields.size();) {
      const uint16_t loId = GetU16(&subfields[at]);
      const size_t datLen = GetU32(&subfields[at + 4]);
      at += JAM_SUBFIELD_HEADER_SIZE;
      if (datLen > subfields.size() - at) break;
      std::string_view data(reinterpret_cast<const char*>(&subfields[at]), datLen);
      if (loId == JAM_RECEIVER_NAME && !receiver) receiver = data;
      if (loId == JAM_PID && !pid) pid = data;
      at += datLen;
    }
    if (receiver && pid && IsKoraPid(*pid)) found.Note(*receiver, GetI32(&header[DATE_WRITTEN_AT]));
  }
  jdx_->SetReadAhead(0);
  jhr_->SetReadAhead(0);
  return found;
}

JamAppendOutcome JamAppender::Append(const OutgoingMessage& message,
                                     const std::function<void(const JamAppended&)>& beforeWrites) {
  const char* where = "AppendJamMessage";
  JamAppendOutcome outcome;
  if (!LockWithRetry(*jhr_, lockHeld_)) {
    outcome.status = AppendStatus::kLockBusy;
    return outcome;
  }
  HeldLock unlockAtEnd(*jhr_, lockHeld_);

  // Everything the append builds on is read under the lock.
  const int64_t headerEnd = jhr_->SizeBytes(where);
  if (headerEnd < JAM_HEADER_INFO_SIZE) {
    outcome.reason = "the header file holds no header block";
    return outcome;
  }
  std::array<uint8_t, JAM_HEADER_INFO_SIZE> block{};
  jhr_->Seek(0, where);
  jhr_->ReadFullFresh(block.data(), JAM_HEADER_INFO_SIZE, where);
  if (!std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), block.begin())) {
    outcome.reason = "the header file does not start with the JAM signature";
    return outcome;
  }
  const int32_t record = jdx_->RecordCount(where);
  const int64_t textAt = jdt_->SizeBytes(where);

  std::vector<uint8_t> subfields;
  AppendSubfield(subfields, JAM_SENDER_NAME, message.from, JAM_NAME_LIMIT);
  AppendSubfield(subfields, JAM_RECEIVER_NAME, message.to, JAM_NAME_LIMIT);
  AppendSubfield(subfields, JAM_SUBJECT, message.subject, JAM_NAME_LIMIT);
  AppendSubfield(subfields, JAM_PID, KoraPid(), JAM_PID_LIMIT);
  const int64_t headerBytes = JAM_MESSAGE_HEADER_SIZE + static_cast<int64_t>(subfields.size());
  const int64_t textBytes = static_cast<int64_t>(message.text.size());
  if (!FitsOffset(headerEnd + headerBytes) || !FitsOffset(textAt + textBytes) ||
      record == std::numeric_limits<int32_t>::max()) {
    outcome.reason = "the base has reached the largest size its offsets can address";
    return outcome;
  }

  const UnixTime written = UnixTimeOf(
      static_cast<uint16_t>(message.written.year), static_cast<uint16_t>(message.written.month),
      static_cast<uint16_t>(message.written.day), static_cast<uint16_t>(message.written.hour),
      static_cast<uint16_t>(message.written.minute), static_cast<uint16_t>(message.written.second));
  const uint32_t messageNumber = GetU32(&block[BASE_MSG_NUM_AT]) + static_cast<uint32_t>(record);
  std::vector<uint8_t> header(JAM_MESSAGE_HEADER_SIZE, 0);
  std::copy(std::begin(SIGNATURE), std::end(SIGNATURE), header.begin());
  PutU16(&header[REVISION_AT], 1);
  PutU32(&header[SUBFIELD_LEN_AT], static_cast<uint32_t>(subfields.size()));
  PutU32(&header[MSG_ID_CRC_AT], 0xFFFFFFFFu);
  PutU32(&header[REPLY_CRC_AT], 0xFFFFFFFFu);
  PutI32(&header[DATE_WRITTEN_AT], written);
  PutI32(&header[DATE_PROCESSED_AT], written);
  PutU32(&header[MESSAGE_NUMBER_AT], messageNumber);
  PutU32(&header[ATTRIBUTE_AT], JAM_MSG_LOCAL | JAM_MSG_PRIVATE | JAM_MSG_TYPELOCAL);
  PutU32(&header[TXT_OFFSET_AT], static_cast<uint32_t>(textAt));
  PutU32(&header[TXT_LEN_AT], static_cast<uint32_t>(textBytes));
  PutU32(&header[PASSWORD_CRC_AT], 0xFFFFFFFFu);
  header.insert(header.end(), subfields.begin(), subfields.end());

  std::array<uint8_t, JAM_INDEX_RECORD_SIZE> index{};
  PutU32(&index[TO_CRC_AT], JamCrc(message.to.substr(0, JAM_NAME_LIMIT)));
  PutU32(&index[HDR_OFFSET_AT], static_cast<uint32_t>(headerEnd));

  std::array<uint8_t, 8> counters{};
  PutU32(&counters[0], GetU32(&block[MOD_COUNTER_AT]) + 1);
  PutU32(&counters[4], GetU32(&block[ACTIVE_MSGS_AT]) + 1);
  JamAppended& place = outcome.place;
  place.indexRecord = record;
  place.messageNumber = messageNumber;
  place.headerOffset = headerEnd;
  place.headerBytes = headerBytes;
  place.textOffset = textAt;
  place.textBytes = textBytes;
  place.modCounter = GetU32(&counters[0]);
  place.activeMsgs = GetU32(&counters[4]);
  if (beforeWrites) beforeWrites(place);

  // Text, then header: neither is found before the index record points at it.
  if (textBytes != 0) {
    jdt_->Seek(textAt, where);
    jdt_->WriteFull(message.text.data(), static_cast<uint32_t>(textBytes), where);
  }
  jhr_->Seek(headerEnd, where);
  jhr_->WriteFull(header.data(), static_cast<uint32_t>(header.size()), where);
  // Behind the last whole record: a part record is what a failed write of
  // an index record leaves, and no reader counts it.
  jdx_->Seek(record, where);
  jdx_->WriteFull(index.data(), 1, where);

  jhr_->Seek(MOD_COUNTER_AT, where);
  jhr_->WriteFull(counters.data(), static_cast<uint32_t>(counters.size()), where);

  outcome.status = AppendStatus::kAppended;
  return outcome;
}

bool JamAppender::FilesEndAt(const JamAppended& place) {
  const char* where = "AppendJamMessage";
  return jhr_->SizeBytes(where) == place.headerOffset + place.headerBytes &&
         jdt_->SizeBytes(where) == place.textOffset + place.textBytes &&
         jdx_->SizeBytes(where) == (int64_t{place.indexRecord} + 1) * JAM_INDEX_RECORD_SIZE;
}

bool JamAppender::StoppedWithin(const JamAppended& place) {
  const char* where = "AppendJamMessage";
  auto within = [&](RecordFile& file, int64_t from, int64_t bytes) {
    const int64_t size = file.SizeBytes(where);
    return size >= from && size <= from + bytes;
  };
  return within(*jhr_, place.headerOffset, place.headerBytes) && within(*jdt_, place.textOffset, place.textBytes) &&
         within(*jdx_, int64_t{place.indexRecord} * JAM_INDEX_RECORD_SIZE, JAM_INDEX_RECORD_SIZE);
}

bool JamAppender::EndsWith(const JamAppended& place) {
  const char* where = "AppendJamMessage";
  if (!FilesEndAt(place)) return false;
  std::array<uint8_t, 4> modCounter{};
  jhr_->Seek(MOD_COUNTER_AT, where);
  jhr_->ReadFullFresh(modCounter.data(), 4, where);
  return GetU32(modCounter.data()) == place.modCounter;
}

std::vector<TakeBackStatus> JamAppender::TakeBack(const std::vector<JamAppended>& places) {
  const char* where = "TakeBackJamMessage";
  std::vector<TakeBackStatus> out(places.size(), TakeBackStatus::kFollowed);
  if (places.empty()) return out;
  if (!LockWithRetry(*jhr_, lockHeld_)) {
    std::fill(out.begin(), out.end(), TakeBackStatus::kLockBusy);
    return out;
  }
  HeldLock unlockAtEnd(*jhr_, lockHeld_);
  std::array<uint8_t, JAM_HEADER_INFO_SIZE> block{};
  jhr_->Seek(0, where);
  jhr_->ReadFullFresh(block.data(), JAM_HEADER_INFO_SIZE, where);
  const uint32_t modCounter = GetU32(&block[MOD_COUNTER_AT]);
  const JamAppended& last = places.back();
  sizesSeen_ = {{jhr_->hostPath(), jhr_->SizeBytes(where)},
                {jdx_->hostPath(), jdx_->SizeBytes(where)},
                {jdt_->hostPath(), jdt_->SizeBytes(where)}};
  // Stopped inside the last append: each file ends inside its part, or,
  // its counters being the append's last write, every file ends with it but
  // the counters are still the ones before it.
  const bool endsWithLast = FilesEndAt(last);
  const bool stopped = endsWithLast ? modCounter == last.modCounter - 1 : StoppedWithin(last);
  if (!endsWithLast && !stopped) return out;

  // The last one, and back from it while each one's append began where the
  // one before it ended.
  size_t first = places.size() - 1;
  while (first > 0) {
    const JamAppended& a = places[first - 1];
    const JamAppended& b = places[first];
    if (a.headerOffset + a.headerBytes != b.headerOffset || a.textOffset + a.textBytes != b.textOffset ||
        a.indexRecord + 1 != b.indexRecord || a.modCounter + 1 != b.modCounter) {
      break;
    }
    --first;
  }
  const bool allOfThem = first == 0;
  std::array<uint8_t, JAM_MESSAGE_HEADER_SIZE> header{};
  const int64_t headerFileSize = sizesSeen_[0].second;
  // Whether the message's header is there whole, read into `header`.
  auto readHeader = [&](const JamAppended& place) {
    if (place.headerOffset + JAM_MESSAGE_HEADER_SIZE > headerFileSize) return false;
    jhr_->Seek(place.headerOffset, where);
    jhr_->ReadFullFresh(header.data(), JAM_MESSAGE_HEADER_SIZE, where);
    return std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), header.begin()) &&
           GetU32(&header[MESSAGE_NUMBER_AT]) == place.messageNumber;
  };
  auto markedAt = [&](const JamAppended& place) {
    return readHeader(place) && (GetU32(&header[ATTRIBUTE_AT]) & JAM_MSG_DELETED) != 0;
  };

  if (stopped) {
    // Nothing came after the run's messages but the part of the last that
    // was written: every message whose header is there is marked (the last
    // one's too, whatever of it was written), and the counters go back to
    // before the first. With mail between them the run's messages stay.
    // The counters must be the ones the last whole message wrote (or, for
    // an undo taken up again, the ones before the first): any other
    // program's change to the base leaves it as it is too.
    if (!allOfThem || (modCounter != last.modCounter - 1 && modCounter != places[0].modCounter - 1)) {
      std::fill(out.begin(), out.end(), TakeBackStatus::kUnfinished);
      return out;
    }
    for (const JamAppended& place : places) {
      if (!readHeader(place)) continue;
      const uint32_t attribute = GetU32(&header[ATTRIBUTE_AT]);
      if ((attribute & JAM_MSG_DELETED) != 0) continue;
      PutU32(&header[ATTRIBUTE_AT], attribute | JAM_MSG_DELETED);
      jhr_->Seek(place.headerOffset, where);
      jhr_->WriteFull(header.data(), JAM_MESSAGE_HEADER_SIZE, where);
    }
    WriteCountersIfOther(block, places[0].modCounter - 1, places[0].activeMsgs - 1);
    std::fill(out.begin(), out.end(), TakeBackStatus::kMarked);
    return out;
  }

  // An undo that stopped after its counters finds the block one on and every
  // message marked: its work is done. (One that took back a run stopped
  // inside its last append finds the counters as before the first, and
  // every whole header marked.)
  if (modCounter == last.modCounter + 1 || (allOfThem && modCounter == places[0].modCounter - 1)) {
    bool marked = true;
    for (size_t i = first; marked && i < places.size(); ++i) marked = markedAt(places[i]);
    if (marked) {
      std::fill(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(), TakeBackStatus::kMarked);
      return out;
    }
  }
  if (modCounter != last.modCounter) return out;

  // Each header is checked to be the message written there; one marked
  // already (an undo that stopped before the counters) is counted out with
  // the rest, as the counters show none of them marked yet.
  std::vector<size_t> marks;
  for (size_t i = first; i < places.size(); ++i) {
    if (readHeader(places[i])) marks.push_back(i);
  }
  for (size_t i : marks) {
    readHeader(places[i]);
    const uint32_t attribute = GetU32(&header[ATTRIBUTE_AT]);
    if ((attribute & JAM_MSG_DELETED) == 0) {
      PutU32(&header[ATTRIBUTE_AT], attribute | JAM_MSG_DELETED);
      jhr_->Seek(places[i].headerOffset, where);
      jhr_->WriteFull(header.data(), JAM_MESSAGE_HEADER_SIZE, where);
    }
    out[i] = TakeBackStatus::kMarked;
  }
  if (!marks.empty()) {
    // All of the run's messages here: the counters go back to what they were
    // before the first, as an undo gives back every other byte, so the
    // run's earlier writes of this block still find what they wrote.
    // Otherwise they move on as for any mark.
    if (allOfThem && marks.size() == places.size()) {
      WriteCountersIfOther(block, places[0].modCounter - 1, places[0].activeMsgs - 1);
    } else {
      const uint32_t active = GetU32(&block[ACTIVE_MSGS_AT]);
      const uint32_t gone = static_cast<uint32_t>(marks.size());
      WriteCountersIfOther(block, modCounter + 1, active >= gone ? active - gone : 0);
    }
  }
  return out;
}

void JamAppender::WriteCountersIfOther(const std::array<uint8_t, JAM_HEADER_INFO_SIZE>& block,
                                       uint32_t modCounter, uint32_t activeMsgs) {
  const char* where = "TakeBackJamMessage";
  std::array<uint8_t, 8> counters{};
  PutU32(&counters[0], modCounter);
  PutU32(&counters[4], activeMsgs);
  if (std::equal(counters.begin(), counters.end(), block.begin() + MOD_COUNTER_AT)) return;
  jhr_->Seek(MOD_COUNTER_AT, where);
  jhr_->WriteFull(counters.data(), static_cast<uint32_t>(counters.size()), where);
}

}  // namespace kora
