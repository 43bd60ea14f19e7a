#include "journal/journal_format.h"

#include <cstring>

#include "board/user_record.h"
#include "journal/journal_paths.h"
#include "util/bytes.h"
#include "util/name_crc.h"

namespace kora {
namespace {

constexpr char kMagic[8] = {'K', 'O', 'R', 'A', 'J', 'N', 'L', 0x1A};

class Writer {
 public:
  void U8(uint8_t v) { out.push_back(v); }
  void U16(uint16_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void Raw(const ByteVector& b) { out.insert(out.end(), b.begin(), b.end()); }
  void Path(const std::string& p) {
    U16(static_cast<uint16_t>(p.size()));
    out.insert(out.end(), p.begin(), p.end());
  }
  ByteVector out;

 private:
  void Put(uint64_t v, int size) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
};

// Reads a payload; any read past its end marks it bad.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  uint64_t Get(int size) {
    if (!Have(size)) return 0;
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | p_[at_ + i];
    at_ += size;
    return v;
  }
  ByteVector Bytes(size_t size) {
    if (!Have(size)) return {};
    ByteVector b(p_ + at_, p_ + at_ + size);
    at_ += size;
    return b;
  }
  std::string Path() {
    ByteVector b = Bytes(Get(2));
    return std::string(b.begin(), b.end());
  }
  bool ok() const { return ok_ && at_ == n_; }

 private:
  bool Have(size_t size) {
    if (!ok_ || n_ - at_ < size) ok_ = false;
    return ok_;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

// The name checksum's CRC over a whole entry, the table step written out:
// every write of a run passes through here.
uint32_t Checksum(const uint8_t* p, size_t n) { return CrcUpdateBlock(p, n, 0xFFFFFFFFu); }

void PutLe(ByteVector& out, uint64_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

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
      const uint32_t oldLength = static_cast<uint32_t>(r.Get(4));
      const uint32_t newLength = static_cast<uint32_t>(r.Get(4));
      e.oldBytes = r.Bytes(oldLength);
      e.newBytes = r.Bytes(newLength);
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
      e.userRecord = r.Bytes(USER_RECORD_SIZE);
      break;
    case EntryType::kVotesAdjusted:
      e.user.recordIndex = static_cast<uint32_t>(r.Get(4));
      break;
    default:
      return false;
  }
  return r.ok();
}

}  // namespace

ByteVector EncodeHeader(const JournalHeader& header) {
  ByteVector b(JOURNAL_HEADER_SIZE, 0);
  std::memcpy(b.data(), kMagic, sizeof kMagic);
  PutU16(&b[8], JOURNAL_VERSION);
  b[JOURNAL_STATE_OFFSET] = static_cast<uint8_t>(header.state);
  PutI32(&b[12], header.runStart);
  PutU16(&b[16], header.options);
  return b;
}

void EncodeWriteEntry(const std::string& path, int64_t offset, int64_t sizeBefore,
                      const ByteVector& oldBytes, const uint8_t* newBytes, size_t newLength,
                      ByteVector& out) {
  const size_t payload = 2 + path.size() + 8 + 8 + 4 + 4 + oldBytes.size() + newLength;
  out.clear();
  out.reserve(payload + 9);
  out.push_back(static_cast<uint8_t>(EntryType::kWrite));
  PutLe(out, payload, 4);
  PutLe(out, path.size(), 2);
  out.insert(out.end(), path.begin(), path.end());
  PutLe(out, static_cast<uint64_t>(offset), 8);
  PutLe(out, static_cast<uint64_t>(sizeBefore), 8);
  PutLe(out, oldBytes.size(), 4);
  PutLe(out, newLength, 4);
  out.insert(out.end(), oldBytes.begin(), oldBytes.end());
  out.insert(out.end(), newBytes, newBytes + newLength);
  PutLe(out, Checksum(out.data(), out.size()), 4);
}

ByteVector EncodeEntry(const JournalEntry& e) {
  if (e.type == EntryType::kWrite) {
    ByteVector out;
    EncodeWriteEntry(e.path, e.offset, e.sizeBefore, e.oldBytes, e.newBytes.data(), e.newBytes.size(), out);
    return out;
  }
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
      w.Raw(e.userRecord);
      break;
    case EntryType::kVotesAdjusted:
      w.U32(e.user.recordIndex);
      break;
  }
  Writer entry;
  entry.U8(static_cast<uint8_t>(e.type));
  entry.U32(static_cast<uint32_t>(w.out.size()));
  entry.Raw(w.out);
  entry.U32(Checksum(entry.out.data(), entry.out.size()));
  return entry.out;
}

std::optional<ParsedJournal> ParseJournal(ByteVector bytes) {
  if (bytes.size() < JOURNAL_HEADER_SIZE || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
      GetU16(&bytes[8]) != JOURNAL_VERSION) {
    return std::nullopt;
  }
  ParsedJournal j;
  j.header.state = static_cast<JournalState>(bytes[JOURNAL_STATE_OFFSET]);
  j.header.runStart = GetI32(&bytes[12]);
  j.header.options = GetU16(&bytes[16]);
  size_t at = JOURNAL_HEADER_SIZE;
  while (bytes.size() - at >= 9) {
    const uint32_t length = GetU32(&bytes[at + 1]);
    if (bytes.size() - at - 9 < length) break;
    if (Checksum(&bytes[at], 5 + size_t{length}) != GetU32(&bytes[at + 5 + length])) break;
    Reader r(&bytes[at + 5], length);
    JournalEntry e;
    if (!DecodePayload(static_cast<EntryType>(bytes[at]), r, e)) break;
    j.entries.starts_.push_back(at);
    at += 9 + size_t{length};
  }
  j.validLength = at;
  j.entries.bytes_ = std::make_shared<const ByteVector>(std::move(bytes));
  return j;
}

JournalEntry JournalEntries::operator[](size_t i) const {
  const ByteVector& bytes = *bytes_;
  const size_t at = starts_.at(i);
  Reader r(&bytes[at + 5], GetU32(&bytes[at + 1]));
  JournalEntry e;
  DecodePayload(static_cast<EntryType>(bytes[at]), r, e);  // checked when read
  if (!journalPath_.empty() && !e.path.empty()) e.path = NormalPath(PathFromJournal(journalPath_, e.path));
  return e;
}

}  // namespace kora
