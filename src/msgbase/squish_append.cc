#include "msgbase/squish_append.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <vector>

#include "msgbase/base_files.h"
#include "msgbase/held_lock.h"
#include "msgbase/region_lock.h"
#include "util/bytes.h"
#include "util/calendar.h"

namespace kora {

namespace {

// Base header.
constexpr uint32_t LEN_AT = 0, NUM_MSG_AT = 4, HIGH_MSG_AT = 8, UID_AT = 20;
constexpr uint32_t BEGIN_FRAME_AT = 104, LAST_FRAME_AT = 108, FREE_FRAME_AT = 112;
constexpr uint32_t LAST_FREE_FRAME_AT = 116, END_FRAME_AT = 120, SZ_SQHDR_AT = 130;
// Frame header.
constexpr uint32_t NEXT_FRAME_AT = 4, PREV_FRAME_AT = 8, FRAME_LENGTH_AT = 12, MSG_LENGTH_AT = 16;
constexpr uint32_t CLEN_AT = 20, FRAME_TYPE_AT = 24;
// Message header.
constexpr uint32_t ATTR_AT = 0, FROM_AT = 4, TO_AT = 40, SUBJECT_AT = 76, DATE_WRITTEN_AT = 164;
constexpr uint32_t DATE_ARRIVED_AT = 168, UMSGID_AT = 214, FTSC_DATE_AT = 218;
constexpr uint32_t NAME_FIELD = 36, SUBJECT_FIELD = 72, FTSC_FIELD = 20;
// Index record.
constexpr uint32_t OFS_AT = 0, INDEX_UMSGID_AT = 4, HASH_AT = 8;

constexpr uint32_t MAX_HEADER_LEN = 1024;
constexpr uint16_t FRAME_NORMAL = 0;
constexpr int64_t MAX_CONTROL_BYTES = 64 * 1024;

const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void PutField(uint8_t* field, std::string_view text, size_t limit) {
  text = text.substr(0, limit);
  std::copy(text.begin(), text.end(), field);
}

// A control line "\x01PID: <value>" among the control information.
std::optional<std::string_view> PidOf(std::string_view control) {
  constexpr std::string_view TAG = "\x01PID: ";
  const size_t at = control.find(TAG);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = control.substr(at + TAG.size());
  return value.substr(0, value.find_first_of(std::string_view("\x01\0", 2)));
}

}  // namespace

uint32_t SquishHash(std::string_view bytes) {
  uint32_t h = 0;
  for (char ch : bytes) {
    uint8_t c = static_cast<uint8_t>(ch);
    if (c == 0) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<uint8_t>(c - 'A' + 'a');
    h = (h << 4) + c;
    const uint32_t g = h & 0xF0000000u;
    if (g != 0) {
      h |= g >> 24;
      h |= g;
    }
  }
  return h & 0x7FFFFFFFu;
}

Text FtscDate(const LocalDateTime& t) {
  char out[32];
  const int month = std::clamp(t.month, 1, 12);
  std::snprintf(out, sizeof out, "%02d %s %02d  %02d:%02d:%02d", t.day % 100, MONTHS[month - 1], t.year % 100,
                t.hour % 100, t.minute % 100, t.second % 100);
  return out;
}

uint32_t PackedDosDate(const LocalDateTime& t) {
  const uint32_t year = static_cast<uint32_t>(std::clamp(t.year - 1980, 0, 127));
  const uint32_t date =
      (year << 9) | (static_cast<uint32_t>(t.month & 15) << 5) | static_cast<uint32_t>(t.day & 31);
  const uint32_t time = (static_cast<uint32_t>(t.hour & 31) << 11) |
                        (static_cast<uint32_t>(t.minute & 63) << 5) |
                        static_cast<uint32_t>((t.second / 2) & 31);
  return date | (time << 16);
}

UnixTime UnpackDosDate(uint32_t packed) {
  const uint32_t date = packed & 0xFFFF, time = packed >> 16;
  return UnixTimeOf(static_cast<uint16_t>(1980 + (date >> 9)), static_cast<uint16_t>((date >> 5) & 15),
                    static_cast<uint16_t>(date & 31), static_cast<uint16_t>(time >> 11),
                    static_cast<uint16_t>((time >> 5) & 63), static_cast<uint16_t>((time & 31) * 2));
}

SquishAppender::SquishAppender(Env& env, ShareState& share) : env_(env), share_(share) {}

void SquishAppender::Open(SquishBase& base, const BoardDrives& board, const Text& basePath) {
  base.Open(board, basePath);
  base.ReadBaseHeader();
  base.Close();
  const char* where = "OpenSquishBase";
  // The files the base's open chose (and made): found again the same way.
  const BaseFileChoice files = ChooseBaseFiles(env_, board, basePath, {".SQI", ".SQD"});
  OpenOrCreateBaseFile(env_, board, sqi_, files.files[0], SQUISH_INDEX_RECORD_SIZE, share_.openMode, where);
  OpenOrCreateBaseFile(env_, board, sqd_, files.files[1], 1, share_.openMode, where);
}

bool SquishAppender::OpenExisting(const std::string& controlHostPath) {
  const char* where = "UndoLastRun";
  const SiblingFile files[] = {{&sqd_, ".SQD", 1}, {&sqi_, ".SQI", SQUISH_INDEX_RECORD_SIZE}};
  return OpenSiblingFiles(env_, controlHostPath, files, std::size(files), where);
}

void SquishAppender::Close() {
  const char* where = "CloseSquishBase";
  for (std::optional<RecordFile>* f : {&sqi_, &sqd_}) {
    if (*f && (*f)->IsOpen()) (*f)->CloseChecked(where);
  }
}

OwnMessages SquishAppender::FindOwnMessages() {
  const char* where = "FindOwnSquishMessages";
  OwnMessages found;
  const int64_t size = sqd_->SizeBytes(where);
  if (size < SQUISH_BASE_HEADER_SIZE) return found;
  std::array<uint8_t, SQUISH_BASE_HEADER_SIZE> header{};
  sqd_->Seek(0, where);
  sqd_->ReadFull(header.data(), SQUISH_BASE_HEADER_SIZE, where);
  const uint32_t len = GetU16(&header[LEN_AT]);
  const uint32_t szSqhdr = GetU16(&header[SZ_SQHDR_AT]);
  if (len < SQUISH_BASE_HEADER_SIZE || szSqhdr < SQUISH_FRAME_HEADER_SIZE) return found;
  const int32_t count = static_cast<int32_t>(
      std::min<uint32_t>(GetU32(&header[NUM_MSG_AT]), static_cast<uint32_t>(sqi_->RecordCount(where))));

  sqi_->SetReadAhead(READ_AHEAD_BYTES);
  sqd_->SetReadAhead(READ_AHEAD_BYTES);
  std::array<uint8_t, SQUISH_INDEX_RECORD_SIZE> index{};
  std::array<uint8_t, SQUISH_FRAME_HEADER_SIZE> frame{};
  std::vector<uint8_t> rest;
  for (int32_t n = 0; n < count; ++n) {
    if (!sqi_->ReadRecord(n, index.data(), where)) break;
    const int64_t ofs = GetI32(&index[OFS_AT]);
    if (ofs < len || ofs + szSqhdr + SQUISH_MESSAGE_HEADER_SIZE > size) continue;
    sqd_->Seek(ofs, where);
    sqd_->ReadFull(frame.data(), SQUISH_FRAME_HEADER_SIZE, where);
    if (GetU32(&frame[0]) != SQUISH_FRAME_ID || GetU16(&frame[FRAME_TYPE_AT]) != FRAME_NORMAL) continue;
    const int64_t clen = GetU32(&frame[CLEN_AT]);
    const int64_t at = ofs + szSqhdr;
    if (clen > MAX_CONTROL_BYTES || at + SQUISH_MESSAGE_HEADER_SIZE + clen > size) continue;
    rest.resize(static_cast<size_t>(SQUISH_MESSAGE_HEADER_SIZE + clen));
    sqd_->Seek(at, where);
    sqd_->ReadFull(rest.data(), static_cast<uint32_t>(rest.size()), where);
    std::string_view control(reinterpret_cast<const char*>(&rest[SQUISH_MESSAGE_HEADER_SIZE]),
                             static_cast<size_t>(clen));
    std::optional<std::string_view> pid = PidOf(control);
    if (!pid || !IsKoraPid(*pid)) continue;
    found.Note(CStringToText(&rest[TO_AT], NAME_FIELD, NAME_FIELD),
               UnpackDosDate(GetU32(&rest[DATE_WRITTEN_AT])));
  }
  sqi_->SetReadAhead(0);
  sqd_->SetReadAhead(0);
  return found;
}

SquishAppendOutcome SquishAppender::Append(const OutgoingMessage& message,
                                           const std::function<void(const SquishAppended&)>& beforeWrites) {
  const char* where = "AppendSquishMessage";
  SquishAppendOutcome outcome;
  if (!LockWithRetry(*sqd_, lockHeld_)) {
    outcome.status = AppendStatus::kLockBusy;
    return outcome;
  }
  HeldLock unlockAtEnd(*sqd_, lockHeld_);
  auto refuse = [&](const char* reason) {
    outcome.reason = reason;
    return outcome;
  };

  const int64_t dataEnd = sqd_->SizeBytes(where);
  if (dataEnd < SQUISH_BASE_HEADER_SIZE) return refuse("the data file holds no base header");
  std::array<uint8_t, SQUISH_BASE_HEADER_SIZE> header{};
  sqd_->Seek(0, where);
  sqd_->ReadFullFresh(header.data(), SQUISH_BASE_HEADER_SIZE, where);
  const uint32_t len = GetU16(&header[LEN_AT]);
  const uint32_t numMsg = GetU32(&header[NUM_MSG_AT]);
  const uint32_t beginFrame = GetU32(&header[BEGIN_FRAME_AT]);
  const uint32_t lastFrame = GetU32(&header[LAST_FRAME_AT]);
  const uint32_t endFrame = GetU32(&header[END_FRAME_AT]);
  if (len < SQUISH_BASE_HEADER_SIZE || len >= MAX_HEADER_LEN)
    return refuse("the base header's length is not 256..1023");
  if (GetU16(&header[SZ_SQHDR_AT]) != SQUISH_FRAME_HEADER_SIZE)
    return refuse("the frame headers are not 28 bytes long");
  if (numMsg != GetU32(&header[HIGH_MSG_AT]) || numMsg >= SQUISH_MAX_MESSAGES)
    return refuse("the message counts do not agree");
  if (endFrame < len || beginFrame > endFrame || lastFrame > endFrame ||
      GetU32(&header[FREE_FRAME_AT]) > endFrame || GetU32(&header[LAST_FREE_FRAME_AT]) > endFrame) {
    return refuse("a frame pointer of the base header lies beyond its end frame");
  }
  if ((lastFrame == 0) != (beginFrame == 0) || (lastFrame == 0 && numMsg != 0)) {
    return refuse("the base header's frame chain does not match its message count");
  }

  // The last frame, whose next_frame will point at the new one: it must be a
  // frame that ends the chain, or one whose link a failed append left.
  std::array<uint8_t, SQUISH_FRAME_HEADER_SIZE> last{};
  if (lastFrame != 0) {
    if (lastFrame < len || int64_t{lastFrame} + SQUISH_FRAME_HEADER_SIZE > dataEnd) {
      return refuse("the last frame lies outside the data file");
    }
    sqd_->Seek(lastFrame, where);
    sqd_->ReadFullFresh(last.data(), SQUISH_FRAME_HEADER_SIZE, where);
    const uint32_t next = GetU32(&last[NEXT_FRAME_AT]);
    if (GetU32(&last[0]) != SQUISH_FRAME_ID || (next != 0 && next < endFrame)) {
      return refuse("the last frame does not end the chain");
    }
  }

  // The new index record goes at num_msg: what stands there or behind it
  // (a killed message's blank, a failed append's record) is no message, as
  // readers take only num_msg records.
  const int64_t indexRecords = sqi_->RecordCount(where);
  if (indexRecords < numMsg) return refuse("the index holds fewer records than the base header counts");
  std::array<uint8_t, SQUISH_INDEX_RECORD_SIZE> record{};
  uint32_t umsgid = GetU32(&header[UID_AT]);
  if (numMsg != 0) {
    sqi_->ReadRecordFresh(static_cast<int32_t>(numMsg - 1), record.data(), where);
    const uint32_t previous = GetU32(&record[INDEX_UMSGID_AT]);
    // Numbers must ascend through the index; a uid that does not (or 0,
    // which readers take for "none") gives way to the next free number.
    if (previous != 0xFFFFFFFFu && previous >= umsgid) umsgid = previous + 1;
  }
  if (umsgid == 0) umsgid = 1;
  if (umsgid == 0xFFFFFFFFu) return refuse("the message numbers are used up");

  // The message: frame header, XMSG, control information, text.
  const Text control = "\x01PID: " + KoraPid() + Text(1, '\0');
  Text text = message.text;
  text.push_back('\0');
  const uint32_t msgLength = static_cast<uint32_t>(SQUISH_MESSAGE_HEADER_SIZE + control.size() + text.size());
  const int64_t frameAt = std::max<int64_t>(endFrame, dataEnd);
  const int64_t frameBytes = SQUISH_FRAME_HEADER_SIZE + int64_t{msgLength};
  if (frameAt + frameBytes > std::numeric_limits<int32_t>::max()) {
    return refuse("the base has reached the largest size its offsets can address");
  }
  std::vector<uint8_t> frame(static_cast<size_t>(frameBytes), 0);
  PutU32(&frame[0], SQUISH_FRAME_ID);
  PutU32(&frame[PREV_FRAME_AT], lastFrame);
  PutU32(&frame[FRAME_LENGTH_AT], msgLength);
  PutU32(&frame[MSG_LENGTH_AT], msgLength);
  PutU32(&frame[CLEN_AT], static_cast<uint32_t>(control.size()));
  PutU16(&frame[FRAME_TYPE_AT], FRAME_NORMAL);
  uint8_t* xmsg = &frame[SQUISH_FRAME_HEADER_SIZE];
  PutU32(&xmsg[ATTR_AT], SQUISH_MSGPRIVATE | SQUISH_MSGLOCAL | SQUISH_MSGUID);
  // The sender keeps a terminating zero; the receiver may fill its field, as
  // the board's names reach 36 characters and the purge reads all 36.
  PutField(&xmsg[FROM_AT], message.from, NAME_FIELD - 1);
  PutField(&xmsg[TO_AT], message.to, NAME_FIELD);
  PutField(&xmsg[SUBJECT_AT], message.subject, SUBJECT_FIELD - 1);
  PutU32(&xmsg[DATE_WRITTEN_AT], PackedDosDate(message.written));
  PutU32(&xmsg[DATE_ARRIVED_AT], PackedDosDate(message.written));
  PutU32(&xmsg[UMSGID_AT], umsgid);
  PutField(&xmsg[FTSC_DATE_AT], FtscDate(message.written), FTSC_FIELD - 1);
  std::copy(control.begin(), control.end(), &xmsg[SQUISH_MESSAGE_HEADER_SIZE]);
  std::copy(text.begin(), text.end(), &xmsg[SQUISH_MESSAGE_HEADER_SIZE + control.size()]);

  // The hash is taken of the field as a zero-ended string, so a receiver that
  // fills its 36 bytes runs on into the subject, as the format's library does.
  std::string_view toAndSubject(reinterpret_cast<const char*>(&xmsg[TO_AT]), NAME_FIELD + SUBJECT_FIELD);
  std::array<uint8_t, SQUISH_INDEX_RECORD_SIZE> index{};
  PutU32(&index[OFS_AT], static_cast<uint32_t>(frameAt));
  PutU32(&index[INDEX_UMSGID_AT], umsgid);
  PutU32(&index[HASH_AT], SquishHash(toAndSubject));

  SquishAppended& place = outcome.place;
  place.indexRecord = static_cast<int32_t>(numMsg);
  place.umsgid = umsgid;
  place.frameOffset = frameAt;
  place.frameBytes = frameBytes;
  place.previousFrame = lastFrame;
  place.numMsg = numMsg + 1;
  if (beforeWrites) beforeWrites(place);

  sqd_->Seek(frameAt, where);
  sqd_->WriteFull(frame.data(), static_cast<uint32_t>(frame.size()), where);
  if (lastFrame != 0) {
    std::array<uint8_t, 4> link{};
    PutU32(link.data(), static_cast<uint32_t>(frameAt));
    sqd_->Seek(int64_t{lastFrame} + NEXT_FRAME_AT, where);
    sqd_->WriteFull(link.data(), 4, where);
  } else {
    PutU32(&header[BEGIN_FRAME_AT], static_cast<uint32_t>(frameAt));
  }
  sqi_->Seek(numMsg, where);
  sqi_->WriteFull(index.data(), 1, where);

  PutU32(&header[NUM_MSG_AT], numMsg + 1);
  PutU32(&header[HIGH_MSG_AT], numMsg + 1);
  PutU32(&header[UID_AT], umsgid + 1);
  PutU32(&header[LAST_FRAME_AT], static_cast<uint32_t>(frameAt));
  PutU32(&header[END_FRAME_AT], static_cast<uint32_t>(frameAt + frameBytes));
  sqd_->Seek(0, where);
  sqd_->WriteFull(header.data(), SQUISH_BASE_HEADER_SIZE, where);

  outcome.status = AppendStatus::kAppended;
  return outcome;
}

bool SquishAppender::EndsWith(const SquishAppended& place) {
  const char* where = "AppendSquishMessage";
  const int64_t end = place.frameOffset + place.frameBytes;
  if (sqd_->SizeBytes(where) != end) return false;
  std::array<uint8_t, SQUISH_BASE_HEADER_SIZE> header{};
  sqd_->Seek(0, where);
  sqd_->ReadFullFresh(header.data(), SQUISH_BASE_HEADER_SIZE, where);
  return GetU32(&header[NUM_MSG_AT]) == place.numMsg && GetU32(&header[LAST_FRAME_AT]) == place.frameOffset &&
         GetU32(&header[END_FRAME_AT]) == end;
}

std::vector<TakeBackStatus> SquishAppender::TakeBack(const std::vector<SquishAppended>& places) {
  const char* where = "TakeBackSquishMessage";
  std::vector<TakeBackStatus> out(places.size(), TakeBackStatus::kFollowed);
  if (places.empty()) return out;
  if (!LockWithRetry(*sqd_, lockHeld_)) {
    std::fill(out.begin(), out.end(), TakeBackStatus::kLockBusy);
    return out;
  }
  HeldLock unlockAtEnd(*sqd_, lockHeld_);
  const SquishAppended& firstPlace = places.front();
  const SquishAppended& lastPlace = places.back();
  std::array<uint8_t, SQUISH_BASE_HEADER_SIZE> header{};
  sqd_->Seek(0, where);
  sqd_->ReadFullFresh(header.data(), SQUISH_BASE_HEADER_SIZE, where);
  const int64_t size = sqd_->SizeBytes(where);
  sizesSeen_ = {{sqd_->hostPath(), size}, {sqi_->hostPath(), sqi_->SizeBytes(where)}};
  std::array<uint8_t, SQUISH_FRAME_HEADER_SIZE> frame{};
  auto frameAt = [&](const SquishAppended& p) {
    if (p.frameOffset + SQUISH_FRAME_HEADER_SIZE > size) return false;
    sqd_->Seek(p.frameOffset, where);
    sqd_->ReadFullFresh(frame.data(), SQUISH_FRAME_HEADER_SIZE, where);
    return GetU32(&frame[0]) == SQUISH_FRAME_ID;
  };

  // The last one, and back from it while each one's frame follows straight
  // on the one before it.
  size_t first = places.size() - 1;
  while (first > 0) {
    const SquishAppended& a = places[first - 1];
    const SquishAppended& b = places[first];
    if (a.frameOffset + a.frameBytes != b.frameOffset || b.previousFrame != a.frameOffset ||
        a.numMsg + 1 != b.numMsg || a.indexRecord + 1 != b.indexRecord) {
      break;
    }
    --first;
  }
  const bool allOfThem = first == 0;
  const int64_t lastEnd = lastPlace.frameOffset + lastPlace.frameBytes;
  // Frames whose header is there, and whether each of them is typed free.
  auto wholeFramesFree = [&](bool free) {
    for (const SquishAppended& p : places) {
      if (frameAt(p) && (GetU16(&frame[FRAME_TYPE_AT]) == FRAME_FREE) != free) return false;
    }
    return true;
  };
  // The chain and the base header as before the first message: the frames
  // then stand behind the end frame, where the next append writes over them.
  auto unlinkAll = [&]() {
    if (firstPlace.previousFrame != 0) {
      std::array<uint8_t, 4> link{};
      sqd_->Seek(firstPlace.previousFrame + NEXT_FRAME_AT, where);
      sqd_->ReadFullFresh(link.data(), 4, where);
      if (GetU32(link.data()) != 0) {
        PutU32(link.data(), 0);
        sqd_->Seek(firstPlace.previousFrame + NEXT_FRAME_AT, where);
        sqd_->WriteFull(link.data(), 4, where);
      }
    }
    std::array<uint8_t, SQUISH_BASE_HEADER_SIZE> before = header;
    if (firstPlace.previousFrame == 0) PutU32(&before[BEGIN_FRAME_AT], 0);
    PutU32(&before[NUM_MSG_AT], firstPlace.numMsg - 1);
    PutU32(&before[HIGH_MSG_AT], firstPlace.numMsg - 1);
    PutU32(&before[UID_AT], firstPlace.umsgid);
    PutU32(&before[LAST_FRAME_AT], static_cast<uint32_t>(firstPlace.previousFrame));
    PutU32(&before[END_FRAME_AT], static_cast<uint32_t>(firstPlace.frameOffset));
    if (before == header) return;
    sqd_->Seek(0, where);
    sqd_->WriteFull(before.data(), SQUISH_BASE_HEADER_SIZE, where);
  };

  const bool unlinked = GetU32(&header[NUM_MSG_AT]) == firstPlace.numMsg - 1 &&
                        GetU32(&header[LAST_FRAME_AT]) == firstPlace.previousFrame &&
                        GetU32(&header[END_FRAME_AT]) == firstPlace.frameOffset;
  if (allOfThem && unlinked && size <= lastEnd && wholeFramesFree(true)) {
    // An undo that stopped after giving the base header back: done, as
    // every frame there is marked.
    std::fill(out.begin(), out.end(), TakeBackStatus::kMarked);
    return out;
  }
  // The base header, the append's last write, still as before the last
  // message, and P.SQD ending inside that message's frame, a frame no other
  // program has freed since (unless this take-back freed them all before it
  // stopped): the run stopped while appending it. Nothing came after the
  // run's messages but the part of the last that was written: every frame
  // there is marked and the chain and header go back to before the first.
  // With mail between them the run's messages stay.
  if (GetU32(&header[NUM_MSG_AT]) == lastPlace.numMsg - 1 &&
      GetU32(&header[LAST_FRAME_AT]) == static_cast<uint32_t>(lastPlace.previousFrame) && size <= lastEnd &&
      (size < lastPlace.frameOffset + SQUISH_FRAME_HEADER_SIZE ||
       (frameAt(lastPlace) && GetU16(&frame[FRAME_TYPE_AT]) != FRAME_FREE) || wholeFramesFree(true))) {
    if (!allOfThem) {
      std::fill(out.begin(), out.end(), TakeBackStatus::kUnfinished);
      return out;
    }
    for (const SquishAppended& p : places) {
      if (!frameAt(p) || GetU16(&frame[FRAME_TYPE_AT]) == FRAME_FREE) continue;
      PutU16(&frame[FRAME_TYPE_AT], FRAME_FREE);
      sqd_->Seek(p.frameOffset, where);
      sqd_->WriteFull(frame.data(), SQUISH_FRAME_HEADER_SIZE, where);
    }
    unlinkAll();
    std::fill(out.begin(), out.end(), TakeBackStatus::kMarked);
    return out;
  }
  if (!EndsWith(lastPlace)) return out;

  for (size_t i = first; i < places.size(); ++i) {
    if (!frameAt(places[i])) continue;
    if (GetU16(&frame[FRAME_TYPE_AT]) != FRAME_FREE) {
      PutU16(&frame[FRAME_TYPE_AT], FRAME_FREE);
      sqd_->Seek(places[i].frameOffset, where);
      sqd_->WriteFull(frame.data(), SQUISH_FRAME_HEADER_SIZE, where);
    }
    out[i] = TakeBackStatus::kMarked;
  }
  // All of the run's messages here: the chain and the base header go back to
  // what they were before the first, as an undo gives back every other byte
  // it wrote, and the run's earlier writes of the base header still find
  // what they wrote.
  if (allOfThem && std::count(out.begin(), out.end(), TakeBackStatus::kMarked) ==
                       static_cast<std::ptrdiff_t>(places.size())) {
    unlinkAll();
  }
  return out;
}

}  // namespace kora
