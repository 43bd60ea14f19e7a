/*
 * Lets a run write without changing a file of the base Env: writes are kept in memory by path, so
 * handles on the same path share them. A path's changes stand in a compact log, in the order made,
 * and an index by offset is built from it while the file is open. Reads take the base's bytes and
 * lay the changes over them, oldest first. Closing the last handle drops the index but keeps the
 * log, which equal logs of other files may share; it must be unsealed before it grows.
 */
#include "journal/overlay_env.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

namespace kora {
namespace {

// A write longer than this keeps only the stretches where it differs from
// what the file held; stretches closer than DIFF_GAP bytes are kept as one.
constexpr size_t DIFF_MIN = 32;
constexpr size_t DIFF_GAP = 8;

IoStatus NotOpen() { return IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"); }

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so a path always has a directory to
// look up.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Seven bits a byte, lowest first, the high bit set on all but the last: 300 becomes AC 02.
void PutVarint(std::vector<uint8_t>& log, uint64_t v) {
  while (v >= 0x80) {
    log.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  log.push_back(static_cast<uint8_t>(v));
}

uint64_t GetVarint(const std::vector<uint8_t>& log, size_t& at) {
  uint64_t v = 0;
  for (int shift = 0; at < log.size(); shift += 7) {
    const uint8_t byte = log[at++];
    v |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  return v;
}

// Folds the sign into the lowest bit so that small steps backwards stay short as varints: 1
// becomes 2, -1 becomes 1, -3 becomes 5. Adding 1 before negating keeps the lowest int64_t from
// overflowing.
uint64_t ZigZag(int64_t v) { return v < 0 ? (static_cast<uint64_t>(-(v + 1)) << 1) | 1 : static_cast<uint64_t>(v) << 1; }
int64_t UnZigZag(uint64_t v) { return (v & 1) ? -static_cast<int64_t>(v >> 1) - 1 : static_cast<int64_t>(v >> 1); }

}  // namespace

OverlayEnv::Handle* OverlayEnv::Find(FileHandle f) {
  auto it = handles_.find(f);
  return it == handles_.end() ? nullptr : &it->second;
}

IoStatus OverlayEnv::OpenExisting(const std::string& path, bool, FileHandle* out) {
  *out = NO_FILE;
  FileHandle b = NO_FILE;
  // A file created in the overlay may not exist below, so it gets a handle number of its own and
  // no base handle.
  if (created_.count(path)) {
    *out = nextVirtual_++;
  } else {
    IoStatus s = base_.OpenExisting(path, true, &b);
    if (!s.ok()) return s;
    *out = b;
  }
  handles_[*out] = Handle{path, b, 0};
  ++Of(path).openHandles;
  return IoStatus::Ok();
}

IoStatus OverlayEnv::Create(const std::string& path, FileHandle* out) {
  *out = NO_FILE;
  EntryKind kind = Stat(path);
  if (kind == EntryKind::kDirectory) return IoStatus::Error(ERR_ACCESS_DENIED, "Is a directory");
  // Directories are never made in the overlay, so the base alone can say whether the parent
  // exists.
  if (base_.Stat(DirectoryOf(path)) != EntryKind::kDirectory) {
    return IoStatus::Error(ERR_PATH_NOT_FOUND, "No such file or directory");
  }
  created_.insert(path);
  Overlay& o = Of(path);
  Unseal(o);
  o.log.reset();
  // From here on the disk's size and bytes no longer count, even for handles opened on the old
  // file, which still hold a base handle.
  o.replaced = true;
  o.end = 0;
  o.lastOffset = 0;
  o.changes = 0;
  o.index.clear();
  o.longest = 0;
  // An empty index is the right one for an empty log, so there is nothing to rebuild.
  o.indexed = true;
  ++o.openHandles;
  *out = nextVirtual_++;
  handles_[*out] = Handle{path, NO_FILE, 0};
  return IoStatus::Ok();
}

// The larger of the disk's size and the furthest end written: a 100-byte file written at 140 for
// 10 bytes is 150 long. A replaced file counts its writes alone.
IoStatus OverlayEnv::SizeOf(Handle& h, Overlay* o, int64_t* bytes) {
  int64_t disk = 0;
  if ((!o || !o->replaced) && h.base != NO_FILE) {
    IoStatus s = base_.Size(h.base, &disk);
    if (!s.ok()) return s;
  }
  *bytes = std::max(disk, o ? o->end : int64_t{0});
  return IoStatus::Ok();
}

IoStatus OverlayEnv::Size(FileHandle f, int64_t* bytes) {
  Handle* h = Find(f);
  if (!h) return NotOpen();
  auto it = overlays_.find(h->path);
  return SizeOf(*h, it == overlays_.end() ? nullptr : &it->second, bytes);
}

IoStatus OverlayEnv::SyncData(FileHandle f) { return Find(f) ? IoStatus::Ok() : NotOpen(); }

IoStatus OverlayEnv::Seek(FileHandle f, int64_t offset) {
  Handle* h = Find(f);
  if (!h) return NotOpen();
  if (offset < 0) return IoStatus::Error(ERR_READ_PAST_END, "negative file position");
  h->position = offset;
  return IoStatus::Ok();
}

// A change goes into the index by offset; the changes it lies wholly over
// are no longer seen and leave it (a record written again and again, like a
// base's counters, keeps one).
void OverlayEnv::Insert(Overlay& o, const Change& c) {
  // A change that starts before this one cannot lie wholly under it, so the search begins at
  // c.offset. With 10-19 and 15-24 held, a new 10-21 removes the first and leaves the second,
  // whose tail still shows.
  const int64_t end = c.offset + static_cast<int64_t>(c.length);
  auto from = std::lower_bound(o.index.begin(), o.index.end(), c.offset,
                               [](const Change& ch, int64_t off) { return ch.offset < off; });
  auto to = from;
  while (to != o.index.end() && to->offset < end) ++to;
  auto kept = std::remove_if(from, to, [&](const Change& ch) {
    return ch.offset + static_cast<int64_t>(ch.length) <= end;
  });
  // Taken as a number because the erase makes the iterators invalid.
  const auto first = from - o.index.begin();
  o.index.erase(kept, to);
  o.index.insert(o.index.begin() + first, c);
  // Not lowered when a long change leaves the index; ReadMerged needs only an upper bound.
  o.longest = std::max(o.longest, c.length);
}

// Replays the log through Insert, so the index comes out as it was before Close dropped it.
// Offsets are stored as steps from the previous change's start, and the order numbers count from 0
// just as o.changes does in Keep.
void OverlayEnv::Index(Overlay& o) {
  if (o.indexed) return;
  o.index.clear();
  o.longest = 0;
  if (o.log) {
    const Log& log = *o.log;
    size_t at = 0;
    int64_t offset = 0;
    for (uint32_t order = 0; at < log.size(); ++order) {
      offset += UnZigZag(GetVarint(log, at));
      const uint64_t code = GetVarint(log, at);
      Change c{offset, static_cast<uint32_t>(code >> 1), order, at, (code & 1) != 0};
      at += c.fill ? 1 : c.length;
      Insert(o, c);
    }
  }
  o.indexed = true;
}

void OverlayEnv::Keep(Overlay& o, int64_t offset, const uint8_t* bytes, uint32_t length) {
  // The index must be complete before the log grows: built afterwards, it would take in the new
  // change and Insert would add it again. The log reference is taken after Unseal, which may put a
  // copy in its place.
  Index(o);
  Unseal(o);
  if (!o.log) o.log = std::make_shared<Log>();
  Log& log = *o.log;
  // A run of one repeated byte is stored as that byte alone. Forty zeros at 100 after a change at
  // 60 take three bytes: the step 40 as 80, the length and fill bit as 81, and the zero.
  const bool fill = length > 1 && std::all_of(bytes + 1, bytes + length, [&](uint8_t b) { return b == bytes[0]; });
  PutVarint(log, ZigZag(offset - o.lastOffset));
  PutVarint(log, (uint64_t{length} << 1) | (fill ? 1 : 0));
  const Change c{offset, length, o.changes, log.size(), fill};
  log.insert(log.end(), bytes, bytes + (fill ? 1 : length));
  Insert(o, c);
  o.lastOffset = offset;
  ++o.changes;
}

IoStatus OverlayEnv::ReadMerged(Handle& h, int64_t at, uint8_t* out, size_t n, size_t* got) {
  *got = 0;
  Overlay& o = Of(h.path);
  int64_t disk = 0;
  if (!o.replaced && h.base != NO_FILE) {
    IoStatus s = base_.Size(h.base, &disk);
    if (!s.ok()) return s;
  }
  const int64_t size = std::max(disk, o.end);
  // With 100 bytes on disk, an end of 150 and 100 bytes asked for at 90, want is 60: 10 from the
  // disk and 50 set to zero before the changes go over them.
  const size_t want = static_cast<size_t>(std::clamp<int64_t>(size - at, 0, static_cast<int64_t>(n)));
  size_t fromDisk = static_cast<size_t>(std::clamp<int64_t>(disk - at, 0, static_cast<int64_t>(want)));
  if (fromDisk > 0) {
    size_t read = 0;
    IoStatus s = base_.Seek(h.base, at);
    if (s.ok()) s = base_.Read(h.base, out, fromDisk, &read);
    if (!s.ok()) return s;
    fromDisk = read;
  }
  std::fill(out + fromDisk, out + want, uint8_t{0});
  if (o.changes > 0) {
    Index(o);
    const Log& log = *o.log;
    const int64_t end = at + static_cast<int64_t>(want);
    // No change is longer than o.longest, so one starting at or before at - longest ends by at and
    // cannot reach the read. With at 100 and longest 20, the scan starts past offset 80.
    auto it = std::lower_bound(o.index.begin(), o.index.end(), at - static_cast<int64_t>(o.longest),
                               [](const Change& ch, int64_t off) { return ch.offset <= off; });
    over_.clear();
    for (; it != o.index.end() && it->offset < end; ++it) {
      if (it->offset + it->length > at) over_.push_back(&*it);
    }
    if (over_.size() > 1) {
      // The index is in offset order, but where changes overlap the later one must win, so they
      // are copied in the order they were made.
      std::sort(over_.begin(), over_.end(), [](const Change* a, const Change* b) { return a->order < b->order; });
    }
    for (const Change* c : over_) {
      const int64_t from = std::max(at, c->offset);
      const int64_t to = std::min(end, c->offset + static_cast<int64_t>(c->length));
      uint8_t* dest = out + (from - at);
      if (c->fill) {
        std::fill(dest, dest + (to - from), log[c->bytesAt]);
      } else {
        std::memcpy(dest, log.data() + c->bytesAt + (from - c->offset), static_cast<size_t>(to - from));
      }
    }
  }
  *got = want;
  return IoStatus::Ok();
}

// The position in the handle is the one that counts; the base's own is set before each base read.
// It moves by what was got, so a short read leaves it at the first byte not delivered.
IoStatus OverlayEnv::Read(FileHandle f, void* buf, size_t n, size_t* got) {
  *got = 0;
  Handle* h = Find(f);
  if (!h) return NotOpen();
  auto it = overlays_.find(h->path);
  if (it == overlays_.end() || (it->second.changes == 0 && !it->second.replaced)) {
    // Nothing of this file was changed: it is read as it is.
    IoStatus s = base_.Seek(h->base, h->position);
    if (s.ok()) s = base_.Read(h->base, buf, n, got);
    h->position += static_cast<int64_t>(*got);
    return s;
  }
  IoStatus s = ReadMerged(*h, h->position, static_cast<uint8_t*>(buf), n, got);
  h->position += static_cast<int64_t>(*got);
  return s;
}

IoStatus OverlayEnv::Write(FileHandle f, const void* buf, size_t n, size_t* put) {
  *put = 0;
  Handle* h = Find(f);
  if (!h) return NotOpen();
  Overlay& o = Of(h->path);
  const uint8_t* bytes = static_cast<const uint8_t*>(buf);
  const int64_t at = h->position;
  if (n > DIFF_MIN) {
    // Only what differs from the file as the run sees it; past its end the
    // file reads as zeros up to what the write reaches.
    std::vector<uint8_t> now(n);
    size_t got = 0;
    IoStatus s = ReadMerged(*h, at, now.data(), n, &got);
    // Nothing has been kept yet, so a failed read leaves the overlay as it was.
    if (!s.ok()) return s;
    std::fill(now.begin() + static_cast<std::ptrdiff_t>(got), now.end(), uint8_t{0});
    size_t i = 0;
    while (i < n) {
      if (now[i] == bytes[i]) {
        ++i;
        continue;
      }
      // last is one past the latest difference, and the stretch closes after DIFF_GAP equal bytes.
      // Differences at 3, 6 and 20 give two changes: bytes 3 to 6, and byte 20 alone.
      size_t end = i + 1, last = i + 1;
      while (end < n && end - last < DIFF_GAP) {
        if (now[end] != bytes[end]) last = end + 1;
        ++end;
      }
      Keep(o, at + static_cast<int64_t>(i), bytes + i, static_cast<uint32_t>(last - i));
      i = last;
    }
  } else if (n > 0) {
    Keep(o, at, bytes, static_cast<uint32_t>(n));
  }
  // Zeros written past the end match what is assumed there and keep no change, so this line alone
  // records the growth.
  o.end = std::max(o.end, at + static_cast<int64_t>(n));
  *put = n;
  h->position += static_cast<int64_t>(n);
  return IoStatus::Ok();
}

// A file's log, once it is closed, may share an equal log of another file.
void OverlayEnv::Seal(Overlay& o) {
  if (!o.log || o.sealed) return;
  const std::string_view bytes(reinterpret_cast<const char*>(o.log->data()), o.log->size());
  o.sealedHash = std::hash<std::string_view>()(bytes);
  o.sealed = true;
  auto [begin, end] = sealed_.equal_range(o.sealedHash);
  for (auto it = begin; it != end; ++it) {
    std::shared_ptr<Log> other = it->second.lock();
    // Equal hashes only suggest equal logs, so the bytes are compared too. A listed log whose
    // files have all let go of it locks to null and is passed over.
    if (other && *other == *o.log) {
      o.log = std::move(other);
      return;
    }
  }
  o.log->shrink_to_fit();
  sealed_.emplace(o.sealedHash, o.log);
}

// Before a sealed log grows: one shared with another file is copied, one of
// this file alone leaves the list of sealed logs.
void OverlayEnv::Unseal(Overlay& o) {
  if (!o.sealed) return;
  o.sealed = false;
  if (o.log.use_count() > 1) {
    o.log = std::make_shared<Log>(*o.log);
    return;
  }
  // If it stayed listed, another file could come to share this log while it is still growing.
  auto [begin, end] = sealed_.equal_range(o.sealedHash);
  for (auto it = begin; it != end; ++it) {
    if (it->second.lock() == o.log) {
      sealed_.erase(it);
      return;
    }
  }
}

IoStatus OverlayEnv::Close(FileHandle f) {
  Handle* h = Find(f);
  if (!h) return NotOpen();
  // Read out before the erase, which destroys the Handle that h points to.
  FileHandle b = h->base;
  Overlay& o = Of(h->path);
  if (--o.openHandles <= 0) {
    o.openHandles = 0;
    o.index.clear();
    o.index.shrink_to_fit();
    o.indexed = false;
    Seal(o);
  }
  handles_.erase(f);
  return b == NO_FILE ? IoStatus::Ok() : base_.Close(b);
}

EntryKind OverlayEnv::Stat(const std::string& path) {
  if (created_.count(path)) return EntryKind::kFile;
  return base_.Stat(path);
}

bool OverlayEnv::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  if (!base_.ListDirectory(dir, names)) return false;
  std::string wanted = dir;
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  for (const std::string& path : created_) {
    // Create also lists files the base already has, so a name is added only when the base did not
    // give it.
    if (DirectoryOf(path) != wanted) continue;
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
  }
  return true;
}

std::set<std::string> OverlayEnv::ChangedPaths() const {
  std::set<std::string> paths;
  for (const auto& [path, o] : overlays_) {
    // Opening a file gives it an overlay as well, so having one does not mean it was changed.
    if (o.replaced || o.changes > 0) paths.insert(path);
  }
  return paths;
}

}  // namespace kora
