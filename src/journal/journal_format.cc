/*
 * Encodes the run journal's header and entries as bytes, and reads a journal back from memory or
 * from its file. Encoding puts kind and length before a payload and a checksum after it; an entry
 * for several writes to one file is begun, filled and finished by three calls in that order.
 * Reading is one walk, front to back, that stops at the first entry that fails its checks and
 * keeps little more than kinds and places. Entries are decoded later, on request, from the source
 * the walk hands over, so that source lives as long as they do. Decoding mirrors encoding field by
 * field: change both together.
 */
#include "journal/journal_format.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "board/message_area.h"
#include "board/user_record.h"
#include "journal/journal_paths.h"
#include "platform/env.h"
#include "util/bytes.h"
#include "util/name_crc.h"
#include "util/run_end.h"

namespace kora {
namespace {

// Spelled out as single characters so that there is no closing zero: sizeof MAGIC is exactly the 8
// bytes copied and compared.
constexpr char MAGIC[8] = {'K', 'O', 'R', 'A', 'J', 'N', 'L', 0x1A};

class Writer {
 public:
  void U8(uint8_t v) { AppendU8(out, v); }
  void U16(uint16_t v) { AppendU16(out, v); }
  void U32(uint32_t v) { AppendU32(out, v); }
  void U64(uint64_t v) { AppendU64(out, v); }
  void Raw(const ByteVector& b) { out.insert(out.end(), b.begin(), b.end()); }
  // The length goes into two bytes, so a path must not be longer than 65535 bytes.
  void Path(const std::string& p) {
    U16(static_cast<uint16_t>(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
  ByteVector out;
};

// Reads a payload; any read past its end marks it bad.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  // A read that does not fit gives 0 and leaves the position alone. Failure sticks, so a decoder
  // can read a whole row of fields and ask once at the end whether they were there.
  uint64_t Get(int size) {
    if (!Have(size)) return 0;
    const uint8_t* f = p_ + at_;
    at_ += size;
    switch (size) {
      case 1: return GetU8(f);
      case 2: return GetU16(f);
      case 4: return GetU32(f);
      default: return GetU64(f);
    }
  }
  ByteVector Bytes(size_t size) {
    // Checked before the vector is made, so a damaged length of some gigabytes costs no
    // allocation.
    if (!Have(size)) return {};
    ByteVector b(p_ + at_, p_ + at_ + size);
    at_ += size;
    return b;
  }
  std::string Path() {
    ByteVector b = Bytes(Get(2));
    return std::string(b.begin(), b.end());
  }
  void Skip(uint64_t size) {
    if (Have(size)) at_ += size;
  }
  // Bytes left over count as a failure too: a payload must be used up exactly.
  bool ok() const { return ok_ && at_ == n_; }
  bool good() const { return ok_; }  // nothing read past the end so far

 private:
  bool Have(size_t size) {
    // Compares with what is left instead of adding to at_, which could wrap for a huge size. at_
    // does not pass n_, so the subtraction cannot wrap.
    if (!ok_ || n_ - at_ < size) ok_ = false;
    return ok_;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The name checksum's CRC over a whole entry: every write of a run passes
// through here.
uint32_t Checksum(const uint8_t* p, size_t n) { return CrcUpdateBlock(p, n, 0xFFFFFFFFu); }

// Fills in the fields of one kind and leaves the others alone, so `e` should come in fresh. False
// means an unknown kind, contradictory fields, or a payload too short or too long; `e` may then be
// half filled. kWrites ends in the default case, because one JournalEntry cannot hold several
// writes.
bool DecodePayload(EntryType type, Reader& r, JournalEntry& e) {
  e.type = type;
  switch (type) {
    case EntryType::kPassBegins:
    case EntryType::kPassEnds:
      e.pass = static_cast<uint8_t>(r.Get(1));
      break;
    case EntryType::kWrite: {
      e.path = r.Path();
      e.offset = static_cast<int64_t>(r.Get(8));
      e.sizeBefore = static_cast<int64_t>(r.Get(8));
      // Both lengths stand before both byte strings, so they are kept in locals until the bytes
      // are reached.
      const uint32_t oldLength = static_cast<uint32_t>(r.Get(4));
      const uint32_t newLength = static_cast<uint32_t>(r.Get(4));
      e.oldBytes = r.Bytes(oldLength);
      e.newBytes = r.Bytes(newLength);
      break;
    }
    case EntryType::kWriteChanges: {
      // Reported as a plain write with its new bytes rebuilt, so callers have one kind of write to
      // handle.
      e.type = EntryType::kWrite;
      e.path = r.Path();
      e.offset = static_cast<int64_t>(r.Get(8));
      e.sizeBefore = static_cast<int64_t>(r.Get(8));
      const uint32_t oldLength = static_cast<uint32_t>(r.Get(4));
      const uint32_t newLength = static_cast<uint32_t>(r.Get(4));
      e.oldBytes = r.Bytes(oldLength);
      // The new bytes start out as a copy of the old ones, which works only for equal lengths.
      // EncodeWriteEntry picks this kind under the same two conditions.
      if (oldLength != newLength || e.sizeBefore != WRITE_INSIDE_FILE) return false;
      e.newBytes = e.oldBytes;
      // If the old bytes were cut short the reader is already bad, the count reads as 0 and
      // nothing is copied into the empty vector. good() also ends the loop early when a count
      // promises more stretches than the payload holds.
      for (uint32_t k = static_cast<uint32_t>(r.Get(4)); k > 0 && r.good(); --k) {
        const uint32_t start = static_cast<uint32_t>(r.Get(4));
        const uint32_t length = static_cast<uint32_t>(r.Get(4));
        // The start is tested first so that the subtraction cannot wrap. With a write of 100
        // bytes, start 90 and length 20, 20 is more than the 10 left and the entry is refused.
        if (start > newLength || length > newLength - start) return false;
        const ByteVector changed = r.Bytes(length);
        std::copy(changed.begin(), changed.end(), e.newBytes.begin() + start);
      }
      break;
    }
    case EntryType::kCreate:
      e.path = r.Path();
      e.existed = r.Get(1) != 0;
      e.oldBytes = r.Bytes(r.Get(4));
      break;
    case EntryType::kDeletedUser:
      e.user.realNameCrc = static_cast<uint32_t>(r.Get(4));
      e.user.handleCrc = static_cast<uint32_t>(r.Get(4));
      e.user.userNumber = static_cast<int32_t>(r.Get(4));
      e.user.recordIndex = static_cast<uint32_t>(r.Get(4));
      e.rule = static_cast<uint16_t>(r.Get(2));
      e.daysInactive = static_cast<int32_t>(r.Get(4));
      // No length is stored before the record; its fixed size is part of the format.
      e.userRecord = r.Bytes(USER_RECORD_SIZE);
      break;
    case EntryType::kVotesAdjusted:
    case EntryType::kUserKept:
      e.user.recordIndex = static_cast<uint32_t>(r.Get(4));
      break;
    case EntryType::kMarkSkipped:
    case EntryType::kMarkResolved:
      e.path = r.Path();
      e.mark.baseType = static_cast<uint8_t>(r.Get(1));
      e.mark.carried = r.Get(1) != 0;
      e.mark.basePath = r.Path();
      e.mark.message = static_cast<int32_t>(r.Get(4));
      e.mark.headerOffset = static_cast<int64_t>(r.Get(8));
      e.mark.receiverCrc = static_cast<uint32_t>(r.Get(4));
      e.mark.senderCrc = static_cast<uint32_t>(r.Get(4));
      // The control file is not stored twice. It is the entry's path as it stands in the journal,
      // and operator[] sets it again once that path has been turned into a host path.
      e.mark.controlFile = e.path;
      break;
    case EntryType::kWarning: {
      JournalWarning& w = e.warning;
      w.baseType = static_cast<uint8_t>(r.Get(1));
      e.path = r.Path();
      w.handle = r.Path();
      w.recordIndex = static_cast<int32_t>(r.Get(4));
      // The base type decides which layout follows, so nothing after the record index can be read
      // for a type other than these two.
      if (w.baseType == BASE_TYPE_JAM) {
        w.jam.indexRecord = static_cast<int32_t>(r.Get(4));
        w.jam.messageNumber = static_cast<uint32_t>(r.Get(4));
        w.jam.headerOffset = static_cast<int64_t>(r.Get(8));
        w.jam.headerBytes = static_cast<int64_t>(r.Get(8));
        w.jam.textOffset = static_cast<int64_t>(r.Get(8));
        w.jam.textBytes = static_cast<int64_t>(r.Get(8));
        w.jam.modCounter = static_cast<uint32_t>(r.Get(4));
        w.jam.activeMsgs = static_cast<uint32_t>(r.Get(4));
      } else if (w.baseType == BASE_TYPE_SQUISH) {
        w.squish.indexRecord = static_cast<int32_t>(r.Get(4));
        w.squish.umsgid = static_cast<uint32_t>(r.Get(4));
        w.squish.frameOffset = static_cast<int64_t>(r.Get(8));
        w.squish.frameBytes = static_cast<int64_t>(r.Get(8));
        w.squish.previousFrame = static_cast<int64_t>(r.Get(8));
        w.squish.numMsg = static_cast<uint32_t>(r.Get(4));
      } else {
        return false;
      }
      break;
    }
    default:
      return false;
  }
  return r.ok();
}

}  // namespace

ByteVector EncodeHeader(const JournalHeader& header) {
  // Filled with zeros first, so the bytes from 20 to the end of the header stay 0 without being
  // set.
  ByteVector b(JOURNAL_HEADER_SIZE, 0);
  std::memcpy(b.data(), MAGIC, sizeof MAGIC);
  PutU16(&b[8], JOURNAL_VERSION);
  b[JOURNAL_STATE_OFFSET] = static_cast<uint8_t>(header.state);
  b[JOURNAL_FLAGS_OFFSET] = header.flags;
  PutI32(&b[12], header.runStart);
  PutU16(&b[16], header.options);
  PutU16(&b[18], header.warnDays);
  return b;
}

namespace {

// A record this long or longer of which only a few bytes change is written
// as its old bytes and the stretches that change (kind 12); stretches
// closer than CHANGES_GAP bytes are one.
constexpr size_t CHANGES_FROM = 64;
// A stretch costs 8 bytes for its start and length, so carrying fewer than 8 unchanged bytes along
// is cheaper than beginning a new one.
constexpr size_t CHANGES_GAP = 8;

// The stretches [start, end) where `newBytes` differs from `oldBytes`.
std::vector<std::pair<size_t, size_t>> Changes(const ByteVector& oldBytes, const uint8_t* newBytes) {
  std::vector<std::pair<size_t, size_t>> runs;
  // `newBytes` must hold at least as many bytes as `oldBytes`; the caller compares the lengths
  // first.
  const size_t n = oldBytes.size();
  for (size_t i = 0; i < n; ++i) {
    if (oldBytes[i] == newBytes[i]) continue;
    // The end is one past the last changed byte. After a change at 10 the end is 11: a change at
    // 18 leaves a gap of 7 and extends the stretch to [10, 19), while one at 19 leaves a gap of 8
    // and starts another.
    if (!runs.empty() && i - runs.back().second < CHANGES_GAP) {
      runs.back().second = i + 1;
    } else {
      runs.emplace_back(i, i + 1);
    }
  }
  return runs;
}

// What both kinds of write entry begin with: the kind, the payload's length
// (0 when the caller puts it in at the end), the file, the place, the size
// before, both lengths and the replaced bytes.
void StartWriteEntry(EntryType type, size_t payload, const std::string& path, int64_t offset,
                     int64_t sizeBefore, const ByteVector& oldBytes, size_t newLength, ByteVector& out) {
  out.clear();
  out.push_back(static_cast<uint8_t>(type));
  AppendU32(out, static_cast<uint32_t>(payload));
  AppendU16(out, static_cast<uint16_t>(path.size()));
  out.insert(out.end(), path.begin(), path.end());
  AppendU64(out, static_cast<uint64_t>(offset));
  AppendU64(out, static_cast<uint64_t>(sizeBefore));
  AppendU32(out, static_cast<uint32_t>(oldBytes.size()));
  AppendU32(out, static_cast<uint32_t>(newLength));
  out.insert(out.end(), oldBytes.begin(), oldBytes.end());
}

}  // namespace

void EncodeWriteEntry(const std::string& path, int64_t offset, int64_t sizeBefore,
                      const ByteVector& oldBytes, const uint8_t* newBytes, size_t newLength,
                      ByteVector& out) {
  // DecodePayload refuses a changes entry that breaks the last two conditions, so they must stay
  // the same on both sides.
  if (newLength >= CHANGES_FROM && sizeBefore == WRITE_INSIDE_FILE && oldBytes.size() == newLength) {
    const std::vector<std::pair<size_t, size_t>> runs = Changes(oldBytes, newBytes);
    size_t changed = 0;
    for (const auto& [from, to] : runs) changed += 8 + (to - from);
    // Path, numbers and old bytes cost the same in both kinds, so only the rest is compared: 4 for
    // the count plus the stretches, against the full new bytes. Two neighbouring bytes changed in
    // a record of 100 give 4 + 8 + 2 = 14, so the changes win. A write that changes nothing gets a
    // count of 0.
    if (4 + changed < newLength) {
      StartWriteEntry(EntryType::kWriteChanges, 0, path, offset, sizeBefore, oldBytes, newLength, out);
      AppendU32(out, static_cast<uint32_t>(runs.size()));
      for (const auto& [from, to] : runs) {
        AppendU32(out, static_cast<uint32_t>(from));
        AppendU32(out, static_cast<uint32_t>(to - from));
        out.insert(out.end(), newBytes + from, newBytes + to);
      }
      // The length sits right after the kind byte and does not count those first 5 bytes. It must
      // be in place before the checksum is taken, which covers it.
      PutU32(&out[1], static_cast<uint32_t>(out.size() - 5));
      AppendU32(out, Checksum(out.data(), out.size()));
      return;
    }
  }
  // Has to add up to what StartWriteEntry puts after the length, plus the new bytes, since this
  // length is not corrected afterwards.
  const size_t payload = 2 + path.size() + 8 + 8 + 4 + 4 + oldBytes.size() + newLength;
  // The 9 are kind (1), length (4) and checksum (4). StartWriteEntry clears `out`, which keeps the
  // reserved room.
  out.reserve(payload + 9);
  StartWriteEntry(EntryType::kWrite, payload, path, offset, sizeBefore, oldBytes, newLength, out);
  out.insert(out.end(), newBytes, newBytes + newLength);
  AppendU32(out, Checksum(out.data(), out.size()));
}

// `count` must match the number of AddToWritesEntry calls that follow. With fewer, reading runs
// past the payload; with more, bytes are left over; WritesHold refuses the entry either way.
void BeginWritesEntry(const std::string& path, uint32_t count, ByteVector& out) {
  out.clear();
  out.push_back(static_cast<uint8_t>(EntryType::kWrites));
  AppendU32(out, 0);  // the payload's length, when finished
  AppendU16(out, static_cast<uint16_t>(path.size()));
  out.insert(out.end(), path.begin(), path.end());
  AppendU32(out, count);
}

void AddToWritesEntry(int64_t offset, int64_t sizeBefore, const ByteVector& oldBytes, const uint8_t* newBytes,
                      size_t newLength, ByteVector& out) {
  // Two numbers of 8 bytes and two of 4 make a head of 24 bytes; Walk, After and WriteOf step over
  // writes by that size.
  AppendU64(out, static_cast<uint64_t>(offset));
  AppendU64(out, static_cast<uint64_t>(sizeBefore));
  AppendU32(out, static_cast<uint32_t>(oldBytes.size()));
  AppendU32(out, static_cast<uint32_t>(newLength));
  out.insert(out.end(), oldBytes.begin(), oldBytes.end());
  out.insert(out.end(), newBytes, newBytes + newLength);
}

// Call it once, after the last write: until then the length is 0 and there is no checksum. With a
// path of 10 bytes and one write of 4 old and 4 new bytes, `out` holds 53 bytes, the length
// becomes 48, and the checksum brings the entry to 57.
void FinishWritesEntry(ByteVector& out) {
  PutU32(&out[1], static_cast<uint32_t>(out.size() - 5));
  AppendU32(out, Checksum(out.data(), out.size()));
}

ByteVector EncodeEntry(const JournalEntry& e) {
  // Goes through EncodeWriteEntry so that the choice between full bytes and changes is made in one
  // place.
  if (e.type == EntryType::kWrite) {
    ByteVector out;
    EncodeWriteEntry(e.path, e.offset, e.sizeBefore, e.oldBytes, e.newBytes.data(), e.newBytes.size(), out);
    return out;
  }
  // The payload is gathered by itself first, because its length has to be written before it.
  Writer w;
  switch (e.type) {
    case EntryType::kPassBegins:
    case EntryType::kPassEnds:
      w.U8(e.pass);
      break;
    case EntryType::kWrite:  // encoded above
      break;
    case EntryType::kCreate:
      w.Path(e.path);
      w.U8(e.existed ? 1 : 0);
      w.U32(static_cast<uint32_t>(e.oldBytes.size()));
      w.Raw(e.oldBytes);
      break;
    case EntryType::kDeletedUser:
      w.U32(e.user.realNameCrc);
      w.U32(e.user.handleCrc);
      w.U32(static_cast<uint32_t>(e.user.userNumber));
      w.U32(e.user.recordIndex);
      w.U16(e.rule);
      w.U32(static_cast<uint32_t>(e.daysInactive));
      // Goes in without a length, so it must be exactly USER_RECORD_SIZE bytes for the entry to
      // decode again.
      w.Raw(e.userRecord);
      break;
    case EntryType::kVotesAdjusted:
    case EntryType::kUserKept:
      w.U32(e.user.recordIndex);
      break;
    case EntryType::kMarkSkipped:
    case EntryType::kMarkResolved:
      w.Path(e.path);
      w.U8(e.mark.baseType);
      w.U8(e.mark.carried ? 1 : 0);
      w.Path(e.mark.basePath);
      w.U32(static_cast<uint32_t>(e.mark.message));
      // Low half first, then the high half: the order of a little-endian number of 8 bytes, which
      // DecodePayload reads back in one go.
      w.U32(static_cast<uint32_t>(static_cast<uint64_t>(e.mark.headerOffset)));
      w.U32(static_cast<uint32_t>(static_cast<uint64_t>(e.mark.headerOffset) >> 32));
      w.U32(e.mark.receiverCrc);
      w.U32(e.mark.senderCrc);
      break;
    case EntryType::kWarning: {
      const JournalWarning& x = e.warning;
      w.U8(x.baseType);
      w.Path(e.path);
      w.Path(x.handle);
      w.U32(static_cast<uint32_t>(x.recordIndex));
      // DecodePayload accepts just the JAM and Squish types, so baseType has to be set to one of
      // them before encoding.
      if (x.baseType == BASE_TYPE_JAM) {
        w.U32(static_cast<uint32_t>(x.jam.indexRecord));
        w.U32(x.jam.messageNumber);
        w.U64(static_cast<uint64_t>(x.jam.headerOffset));
        w.U64(static_cast<uint64_t>(x.jam.headerBytes));
        w.U64(static_cast<uint64_t>(x.jam.textOffset));
        w.U64(static_cast<uint64_t>(x.jam.textBytes));
        w.U32(x.jam.modCounter);
        w.U32(x.jam.activeMsgs);
      } else {
        w.U32(static_cast<uint32_t>(x.squish.indexRecord));
        w.U32(x.squish.umsgid);
        w.U64(static_cast<uint64_t>(x.squish.frameOffset));
        w.U64(static_cast<uint64_t>(x.squish.frameBytes));
        w.U64(static_cast<uint64_t>(x.squish.previousFrame));
        w.U32(x.squish.numMsg);
      }
      break;
    }
    case EntryType::kWrites:        // encoded by the batch calls below
    case EntryType::kWriteChanges:  // encoded by EncodeWriteEntry
      break;
  }
  Writer entry;
  entry.U8(static_cast<uint8_t>(e.type));
  entry.U32(static_cast<uint32_t>(w.out.size()));
  entry.Raw(w.out);
  entry.U32(Checksum(entry.out.data(), entry.out.size()));
  return entry.out;
}

namespace {

std::optional<JournalHeader> DecodeHeader(const uint8_t* p, size_t n) {
  // The size is tested first, so the later reads stay inside the header.
  if (n < JOURNAL_HEADER_SIZE || std::memcmp(p, MAGIC, sizeof MAGIC) != 0 || GetU16(p + 8) != JOURNAL_VERSION) {
    return std::nullopt;
  }
  JournalHeader h;
  h.state = static_cast<JournalState>(p[JOURNAL_STATE_OFFSET]);
  h.flags = p[JOURNAL_FLAGS_OFFSET];
  h.runStart = GetI32(p + 12);
  h.options = GetU16(p + 16);
  h.warnDays = GetU16(p + 18);
  return h;
}

// The payload of writes announced together holds what it says, and no more.
bool WritesHold(Reader& r) {
  (void)r.Bytes(r.Get(2));
  const uint32_t n = static_cast<uint32_t>(r.Get(4));
  // Walks the writes without copying their bytes. good() stops it at the first one that does not
  // fit, however large the count.
  for (uint32_t k = 0; k < n && r.good(); ++k) {
    r.Get(8);
    r.Get(8);
    // Held in 64 bits so that the sum of two lengths of 32 bits cannot wrap. It is read in a
    // statement of its own because it stands before the new length in the payload.
    const uint64_t oldLength = r.Get(4);
    r.Skip(oldLength + r.Get(4));
  }
  return r.ok();
}

// A whole entry (kind, length, payload, checksum) that checks out.
bool EntryChecksOut(const uint8_t* p, uint32_t length) {
  if (Checksum(p, 5 + size_t{length}) != GetU32(p + 5 + length)) return false;
  Reader r(p + 5, length);
  if (p[0] == static_cast<uint8_t>(EntryType::kWrites)) return WritesHold(r);
  JournalEntry e;
  return DecodePayload(static_cast<EntryType>(p[0]), r, e);
}

// One write of an entry of writes announced together, the write starting at
// `at` in the entry `p` (which checks out).
JournalEntry WriteOf(const uint8_t* p, uint32_t at) {
  JournalEntry e;
  e.type = EntryType::kWrite;
  // Kind and length take 5 bytes, the path's length the next 2, so its characters begin at 7. All
  // writes of the entry share this path.
  e.path.assign(reinterpret_cast<const char*>(p + 7), GetU16(p + 5));
  const uint8_t* w = p + at;
  e.offset = static_cast<int64_t>(GetU64(w));
  e.sizeBefore = static_cast<int64_t>(GetU64(w + 8));
  const uint32_t oldLength = GetU32(w + 16), newLength = GetU32(w + 20);
  // No bounds are checked here; WritesHold has already stepped through the same lengths.
  e.oldBytes.assign(w + 24, w + 24 + oldLength);
  e.newBytes.assign(w + 24 + oldLength, w + 24 + oldLength + newLength);
  return e;
}

[[noreturn]] void JournalShorter(const std::string& path) {
  throw IoFailure(ERR_READ_PAST_END, "ReadJournal", JOURNAL_FILE_NAME, path,
                  "the journal is shorter than when it was read");
}

class MemorySource : public JournalSource {
 public:
  explicit MemorySource(ByteVector bytes) : bytes_(std::move(bytes)) {}
  const ByteVector& bytes() const { return bytes_; }
  const uint8_t* Fetch(uint64_t offset, size_t n) const override {
    // Written as a subtraction after the first test, so a large offset plus `n` cannot wrap round
    // and pass.
    if (offset > bytes_.size() || n > bytes_.size() - offset) JournalShorter("");
    return bytes_.data() + offset;
  }

 private:
  ByteVector bytes_;
};

// The journal file, read through a window of a block or more.
class FileSource : public JournalSource {
 public:
  // Takes over the handle and closes it when destroyed, hence no copying. `env` is held by
  // reference and must outlive this source, and so the parsed entries that share it.
  FileSource(Env& env, std::string path, FileHandle f) : env_(env), path_(std::move(path)), file_(f) {}
  ~FileSource() override { (void)env_.Close(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  const uint8_t* Fetch(uint64_t offset, size_t n) const override {
    // A refill replaces the window, so pointers from earlier calls are dead after it; callers
    // fetch again instead of keeping one.
    if (offset < start_ || offset + n > start_ + window_.size()) Fill(offset, n);
    return window_.data() + (offset - start_);
  }

 private:
  // Entries are read a block of them at a time, front to back (a finishing)
  // or block by block back to front (an undo): one read of a window serves
  // the entries around, reaching ahead in the direction of the walk and
  // a little the other way, where a block's own entries lie.
  static constexpr size_t WINDOW_BYTES = 256 * 1024;
  void Fill(uint64_t offset, size_t n) const {
    const bool backwards = !window_.empty() && offset < start_;
    const size_t behind = WINDOW_BYTES - WINDOW_BYTES / 4;
    // Going back, the window starts 192 KiB before the offset. For offset 1000000 that is 803392,
    // and a window of 262144 bytes then reaches 65536 bytes past the offset. Otherwise it starts
    // at the offset itself.
    const uint64_t start = backwards ? (offset > behind ? offset - behind : 0) : offset;
    // An entry longer than the usual window enlarges it, so the bytes asked for fit in one piece.
    const size_t block = std::max(WINDOW_BYTES, static_cast<size_t>(offset - start) + n);
    window_.assign(block, 0);
    size_t got = 0;
    IoStatus s = env_.Seek(file_, static_cast<int64_t>(start));
    if (s.ok()) s = env_.Read(file_, window_.data(), block, &got);
    window_.resize(got);
    start_ = start;
    // Near the end of the file fewer bytes than the block are normal; it is an error only when the
    // ones asked for are missing.
    if (s.ok() && offset + n > start + got) {
      s = IoStatus::Error(ERR_READ_PAST_END, "the journal is shorter than when it was read");
    }
    if (!s.ok()) {
      // Emptied so that a later Fetch reads afresh instead of serving what a failed read left
      // behind.
      window_.clear();
      throw IoFailure(s.dosError, "ReadJournal", JOURNAL_FILE_NAME, path_, s.hostText);
    }
  }

  Env& env_;
  std::string path_;
  FileHandle file_;
  // Fetch is const but moves this window, so two threads must not read through the same source at
  // once.
  mutable ByteVector window_;
  mutable uint64_t start_ = 0;
};

}  // namespace

// Reads a journal through `fetch(at, n)`, which gives the bytes [at, at + n)
// or nullptr when the journal holds fewer: the header, then the entries
// while they check out, keeping each one's kind and place.
class JournalParser {
 public:
  template <typename Fetch>
  static std::optional<ParsedJournal> Walk(Fetch fetch, std::shared_ptr<const JournalSource> source) {
    const uint8_t* p = fetch(0, JOURNAL_HEADER_SIZE);
    std::optional<JournalHeader> header = p ? DecodeHeader(p, JOURNAL_HEADER_SIZE) : std::nullopt;
    if (!header) return std::nullopt;
    ParsedJournal j;
    j.header = *header;
    uint64_t at = JOURNAL_HEADER_SIZE;
    // 9 bytes are the smallest entry: kind, length and checksum around an empty payload.
    while ((p = fetch(at, 9)) != nullptr) {
      const uint32_t length = GetU32(p + 1);
      // Fetched again at full length, since the first call promised just 9 bytes and the block may
      // move. The length is widened before adding, so a damaged one near 4 GiB cannot wrap to a
      // small number.
      p = fetch(at, 9 + uint64_t{length});
      if (!p || !EntryChecksOut(p, length)) break;
      if (p[0] == static_cast<uint8_t>(EntryType::kWrites)) {
        // Each of its writes an entry of its own.
        j.lastBatch = j.entries.size();
        // The first write lies behind kind, length, path and count. A path of 10 bytes gives 21,
        // with the count in the 4 bytes before it, at 17. This is at least 11, so 0 is free to
        // mean an entry of its own.
        uint32_t w = 5 + 2 + GetU16(p + 5) + 4;
        for (uint32_t k = GetU32(p + w - 4); k > 0; --k) {
          j.entries.Add({at, w}, static_cast<uint8_t>(EntryType::kWrite));
          w += 24 + GetU32(p + w + 16) + GetU32(p + w + 20);
        }
        j.lastBatchLength = j.entries.size() - j.lastBatch;
      } else {
        j.entries.Add({at, 0}, p[0] == static_cast<uint8_t>(EntryType::kWriteChanges)
                                   ? static_cast<uint8_t>(EntryType::kWrite)
                                   : p[0]);
      }
      at += 9 + uint64_t{length};
    }
    // `at` moves on only past entries that checked out, so a torn tail lies beyond this point.
    j.validLength = at;
    j.entries.end_ = at;
    j.entries.checkpoints_.shrink_to_fit();
    j.entries.types_.shrink_to_fit();
    j.entries.source_ = std::move(source);
    return j;
  }
};

std::optional<ParsedJournal> ParseJournal(ByteVector bytes) {
  auto source = std::make_shared<MemorySource>(std::move(bytes));
  const ByteVector& b = source->bytes();
  auto fetch = [&](uint64_t at, uint64_t n) -> const uint8_t* {
    return at + n <= b.size() ? b.data() + at : nullptr;
  };
  // `b` refers to the bytes inside the source, not to the pointer, so `fetch` goes on working
  // after the move; Walk's parameter keeps them alive.
  return JournalParser::Walk(fetch, std::move(source));
}

std::optional<ParsedJournal> ParseJournalFile(Env& env, const std::string& hostPath) {
  constexpr size_t BLOCK = 1 << 20;
  auto fail = [&](const IoStatus& s) {
    throw IoFailure(s.dosError, "ReadJournal", JOURNAL_FILE_NAME, hostPath, s.hostText);
  };
  FileHandle f = NO_FILE;
  IoStatus s = env.OpenExisting(hostPath, true, &f);
  if (!s.ok()) fail(s);
  // Takes the handle before anything else can fail, so a throw from here on closes the file.
  auto source = std::make_shared<FileSource>(env, hostPath, f);
  int64_t size = 0;
  s = env.Size(f, &size);
  if (!s.ok()) fail(s);
  const uint64_t fileSize = static_cast<uint64_t>(size);

  // The bytes of [bufferStart, bufferStart + buffer.size()) of the file,
  // refilled a block at a time from the first byte asked for.
  ByteVector buffer;
  uint64_t bufferStart = 0;
  // `at` must not go back before bufferStart nor skip past the buffer's end. Walk keeps to this:
  // it fetches a whole entry before stepping to the next.
  auto fetch = [&](uint64_t at, uint64_t n) -> const uint8_t* {
    if (at + n > fileSize) return nullptr;
    if (at + n > bufferStart + buffer.size()) {
      // The tail from `at` on is kept and the file is read from behind it. If 6 bytes of an
      // entry's first 9 are in the buffer, those 6 move to the front and reading goes on with the
      // seventh.
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at - bufferStart));
      bufferStart = at;
      const size_t keep = buffer.size();
      const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(n, BLOCK), fileSize - at));
      buffer.resize(want);
      size_t got = 0;
      IoStatus r = env.Seek(f, static_cast<int64_t>(at + keep));
      if (r.ok()) r = env.Read(f, buffer.data() + keep, want - keep, &got);
      if (!r.ok()) fail(r);
      buffer.resize(keep + got);
      // A file that gives less than its size promised ends the walk like a torn entry, while a
      // read that fails throws.
      if (at + n > bufferStart + buffer.size()) return nullptr;
    }
    return buffer.data() + (at - bufferStart);
  };
  // The buffer goes away on return; later reads use the source's own window. Both share one
  // handle, which works because they seek before reading.
  return JournalParser::Walk(fetch, std::move(source));
}

bool EndsWithWritesTogether(const ParsedJournal& j) {
  // With the last batch at entry 10 and 3 writes in it, this holds for 13 entries. One more entry
  // of another kind makes it 14, and the batch no longer ends the journal.
  return j.lastBatch != SIZE_MAX && j.lastBatchLength > 0 && j.lastBatch + j.lastBatchLength == j.entries.size();
}

std::vector<size_t> UnfinishedWrites(const ParsedJournal& j) {
  std::vector<size_t> writes;
  const size_t n = j.entries.size();
  if (EndsWithWritesTogether(j)) {
    for (size_t i = j.lastBatch; i < n; ++i) {
      if (j.entries.type(i) == EntryType::kWrite) writes.push_back(i);
    }
    return writes;
  }
  // Entries of other kinds after the last write are passed over. If a batch is followed by such an
  // entry, just its final write is returned.
  for (size_t i = n; i-- > 0;) {
    if (j.entries.type(i) == EntryType::kWrite) return {i};
  }
  return writes;
}

void JournalEntries::Add(Place place, uint8_t type) {
  if (count_ % STRIDE == 0) checkpoints_.push_back(place);
  if (count_ % 2 == 0) {
    // Begins a new byte with its high half 0, which the next call relies on when it ors its kind
    // in. Kinds 3 and 7 give 0x03, then 0x73. A kind above 15 would not fit.
    types_.push_back(type & 0x0F);
  } else {
    types_.back() |= static_cast<uint8_t>(type << 4);
  }
  ++count_;
}

EntryType JournalEntries::type(size_t i) const {
  if (i >= count_) throw std::out_of_range("journal entry");
  // Entry 5 is in byte 2, and being odd it is in the high half.
  return static_cast<EntryType>((types_[i / 2] >> (i % 2 ? 4 : 0)) & 0x0F);
}

// Turns a place that may point just past a batch's last write, or at a batch with no writes, into
// one that holds an entry. Walk lists nothing for an empty batch, so stopping there would shift
// the places of the entries behind it. There must be an entry further on.
JournalEntries::Place JournalEntries::Settle(Place p) const {
  for (;;) {
    const uint8_t* head = source_->Fetch(p.entry, 7);
    if (head[0] != static_cast<uint8_t>(EntryType::kWrites)) return p;
    const uint32_t length = GetU32(head + 1);
    if (p.at == 0) p.at = 5 + 2 + GetU16(head + 5) + 4;
    // The payload ends at 5 + length in the entry; a start before that is a write still to come.
    if (p.at < 5 + length) return p;
    p = Place{p.entry + 9 + length, 0};  // no write of it is left
  }
}

JournalEntries::Place JournalEntries::After(Place p) const {
  // An entry of its own is stepped over whole; inside a batch the step is one write, and Settle
  // moves on when that was the last.
  if (p.at == 0) return Settle(Place{p.entry + 9 + GetU32(source_->Fetch(p.entry, 5) + 1), 0});
  const uint8_t* w = source_->Fetch(p.entry + p.at, 24);
  p.at += 24 + GetU32(w + 16) + GetU32(w + 20);
  return Settle(p);
}

void JournalEntries::FindBlock(size_t block) const {
  if (block == block_) return;
  // The last block may be short: of 130 entries, block 2 holds 2.
  const size_t n = std::min(STRIDE, count_ - block * STRIDE);
  blockPlaces_.resize(n);
  Place p = checkpoints_[block];
  for (size_t k = 0; k < n; ++k) {
    blockPlaces_[k] = p;
    // Nothing is looked up behind the block's last entry, since the journal may end there.
    if (k + 1 < n) p = After(p);
  }
  block_ = block;
}

JournalEntry JournalEntries::operator[](size_t i) const {
  if (i >= count_) throw std::out_of_range("journal entry");
  FindBlock(i / STRIDE);
  const Place place = blockPlaces_[i % STRIDE];
  const size_t length = 9 + size_t{GetU32(source_->Fetch(place.entry, 5) + 1)};
  // A second fetch, now for the whole entry. It may refill the window from a file that has changed
  // meanwhile, so the length is compared again below.
  const uint8_t* bytes = source_->Fetch(place.entry, length);
  // Checked when the journal was read; a file changed since then is refused.
  // The writes announced together are checked once for all of them.
  if (place.entry != checked_) {
    if (length < 9 || GetU32(&bytes[1]) != length - 9 || !EntryChecksOut(bytes, GetU32(&bytes[1]))) {
      throw IoFailure(ERR_READ_PAST_END, "ReadJournal", JOURNAL_FILE_NAME, journalPath_,
                      "the journal changed while it was in use");
    }
    // A batch's position is remembered, so reading its writes in a row takes one checksum, not one
    // per write. An entry of its own clears it and is checked each time it is read.
    checked_ = place.at == 0 ? UINT64_MAX : place.entry;
  }
  JournalEntry e;
  if (place.at != 0) {
    e = WriteOf(bytes, place.at);
  } else {
    Reader r(&bytes[5], GetU32(&bytes[1]));
    // The result can be ignored: EntryChecksOut has just decoded these same bytes successfully.
    DecodePayload(static_cast<EntryType>(bytes[0]), r, e);
  }
  if (!journalPath_.empty() && !e.path.empty()) e.path = NormalPath(PathFromJournal(journalPath_, e.path));
  // Has to follow the change of path above, because DecodePayload set the control file to the path
  // as stored.
  if (e.type == EntryType::kMarkSkipped || e.type == EntryType::kMarkResolved) e.mark.controlFile = e.path;
  return e;
}

}  // namespace kora
