#include "journal/journal_env.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kora {

bool ReadWholeFile(Env& env, const std::string& path, ByteVector* out, IoStatus* status) {
  return ReadFileStart(env, path, SIZE_MAX, out, status);
}

bool ReadFileStart(Env& env, const std::string& path, size_t limit, ByteVector* out, IoStatus* status) {
  FileHandle f = NO_FILE;
  *status = env.OpenExisting(path, true, &f);
  if (!status->ok()) return false;
  int64_t size = 0;
  *status = env.Size(f, &size);
  size_t got = 0;
  if (status->ok()) {
    out->assign(std::min(static_cast<size_t>(size), limit), 0);
    *status = env.Read(f, out->data(), out->size(), &got);
    out->resize(got);
  }
  IoStatus closed = env.Close(f);
  if (status->ok()) *status = closed;
  return status->ok();
}

JournalEnv::OpenFile* JournalEnv::Lookup(FileHandle f) {
  if (f != lastHandle_ || f == NO_FILE) {
    auto it = files_.find(f);
    if (it == files_.end()) return nullptr;
    lastHandle_ = f;
    lastFile_ = &it->second;
  }
  return lastFile_;
}

IoStatus JournalEnv::OpenExisting(const std::string& path, bool readOnly, FileHandle* out) {
  IoStatus s = base_.OpenExisting(path, readOnly, out);
  if (s.ok()) files_[*out] = OpenFile{path, 0, {}, 0, {}};
  return s;
}

IoStatus JournalEnv::Create(const std::string& path, FileHandle* out) {
  if (!listeners_.empty()) {
    ByteVector previous;
    bool existed = base_.Stat(path) == EntryKind::kFile;
    if (existed) {
      IoStatus s;
      if (!ReadWholeFile(base_, path, &previous, &s)) return s;
    }
    for (ChangeListener* l : listeners_) l->BeforeCreate(CreateEvent{path, existed, previous});
  }
  IoStatus s = base_.Create(path, out);
  if (s.ok()) files_[*out] = OpenFile{path, 0, {}, 0, {}};
  return s;
}

IoStatus JournalEnv::Seek(FileHandle f, int64_t offset) {
  IoStatus s = base_.Seek(f, offset);
  OpenFile* file = Lookup(f);
  if (s.ok() && file) file->position = offset;
  return s;
}

IoStatus JournalEnv::Read(FileHandle f, void* buf, size_t n, size_t* got) {
  IoStatus s = base_.Read(f, buf, n, got);
  if (OpenFile* file = Lookup(f)) file->position += static_cast<int64_t>(*got);
  return s;
}

IoStatus JournalEnv::ReadAt(FileHandle f, int64_t offset, size_t n, ByteVector* out) {
  out->assign(n, 0);
  size_t got = 0;
  IoStatus s = base_.Seek(f, offset);
  if (s.ok() && n > 0) s = base_.Read(f, out->data(), n, &got);
  out->resize(got);
  IoStatus back = base_.Seek(f, offset);
  return s.ok() ? back : s;
}

IoStatus JournalEnv::ReadReplaced(FileHandle f, int64_t offset, size_t n, ByteVector* out, int64_t* size) {
  IoStatus s = ReadAt(f, offset, n, out);
  if (!s.ok() || out->size() == n) return s;
  s = base_.Size(f, size);
  // Fewer bytes than the file holds there (a failing disk, a network file
  // system): journaled, that part would pass for the whole old image and an
  // undo would restore only it. The write is not made.
  if (s.ok() && static_cast<int64_t>(out->size()) < std::clamp<int64_t>(*size - offset, 0, static_cast<int64_t>(n))) {
    s = IoStatus::Error(ERR_READ_PAST_END, "read of the bytes to be replaced came back short");
  }
  return s;
}

// The replaced bytes the program did not give are read in one span when the
// writes lie within this many bytes of one another, else one by one.
constexpr int64_t ANNOUNCED_SPAN = 1 << 20;
// Batches larger than this do not keep their buffers for the next.
constexpr size_t MOST_KEPT = 4096;

IoStatus JournalEnv::AnnounceWrites(FileHandle f, const PlannedWrite* w, size_t count) {
  OpenFile* found = Lookup(f);
  if (listeners_.empty() || !found || count == 0) return base_.AnnounceWrites(f, w, count);
  OpenFile& file = *found;
  int64_t lo = INT64_MAX, hi = 0;
  for (size_t k = 0; k < count; ++k) {
    if (w[k].old) continue;
    lo = std::min(lo, w[k].offset);
    hi = std::max(hi, w[k].offset + static_cast<int64_t>(w[k].length));
  }
  // What the file holds over the span, as each write of the batch leaves it
  // for the next.
  ByteVector& span = span_;
  const bool inSpan = lo < hi && hi - lo <= ANNOUNCED_SPAN;
  int64_t size = -1;  // the file's size before the batch, asked when needed
  if (inSpan) {
    IoStatus s = ReadReplaced(f, lo, static_cast<size_t>(hi - lo), &span, &size);
    if (!s.ok()) return s;
  }
  // Kept from batch to batch: a maximal run announces over a million writes.
  if (olds_.size() < count) olds_.resize(count);
  std::vector<WriteEvent>& events = events_;
  events.clear();
  int64_t reach = 0;   // the furthest end of the writes before
  for (size_t k = 0; k < count; ++k) {
    const PlannedWrite& p = w[k];
    ByteVector& old = olds_[k];
    old.clear();
    if (p.old) {
      old.assign(p.old, p.old + p.oldLength);
    } else if (inSpan) {
      const size_t from = static_cast<size_t>(p.offset - lo);
      if (from < span.size()) {
        old.assign(span.begin() + static_cast<std::ptrdiff_t>(from),
                   span.begin() + static_cast<std::ptrdiff_t>(std::min(span.size(), from + p.length)));
      }
      if (span.size() < from + p.length) span.resize(from + p.length, 0);
      std::copy(p.bytes, p.bytes + p.length, span.begin() + static_cast<std::ptrdiff_t>(from));
    } else if (IoStatus s = ReadReplaced(f, p.offset, p.length, &old, &size); !s.ok()) {
      return s;
    }
    int64_t sizeBefore = WRITE_INSIDE_FILE;
    if (p.length == 0 || old.size() < p.length) {
      if (size < 0) {
        if (IoStatus s = base_.Size(f, &size); !s.ok()) return s;
      }
      sizeBefore = std::max(size, reach);
    }
    reach = std::max(reach, p.offset + static_cast<int64_t>(p.length));
    events.push_back(WriteEvent{file.path, p.offset, sizeBefore, old, p.bytes, p.length});
  }
  // The reads above leave the position where the program had it.
  if (IoStatus s = base_.Seek(f, file.position); !s.ok()) return s;
  for (ChangeListener* l : listeners_) l->BeforeWrites(events.data(), events.size());
  file.announced.clear();
  file.announcedBytes.clear();
  file.next = 0;
  for (size_t k = 0; k < count; ++k) {
    file.announced.push_back(Announced{w[k].offset, w[k].length, file.announcedBytes.size()});
    file.announcedBytes.insert(file.announcedBytes.end(), w[k].bytes, w[k].bytes + w[k].length);
  }
  if (events_.capacity() > MOST_KEPT) {
    std::vector<WriteEvent>().swap(events_);
    std::vector<ByteVector>().swap(olds_);
  }
  return base_.AnnounceWrites(f, w, count);
}

bool JournalEnv::ComesAsAnnounced(OpenFile& file, const void* buf, size_t n) {
  if (file.next >= file.announced.size()) return false;
  const Announced& a = file.announced[file.next];
  bool same = a.offset == file.position && a.length == n;
  const uint8_t* announced = file.announcedBytes.data() + a.bytesAt;
  const uint8_t* bytes = static_cast<const uint8_t*>(buf);
  for (size_t i = 0; same && i < n; ++i) same = announced[i] == bytes[i];
  if (same && ++file.next < file.announced.size()) return true;
  // All made, or another write came instead: nothing stays announced.
  file.announced.clear();
  file.announcedBytes.clear();
  file.next = 0;
  return same;
}

IoStatus JournalEnv::Write(FileHandle f, const void* buf, size_t n, size_t* put) {
  OpenFile* file = Lookup(f);
  if (file && ComesAsAnnounced(*file, buf, n)) {
    IoStatus s = base_.Write(f, buf, n, put);
    file->position += static_cast<int64_t>(*put);
    return s;
  }
  if (!listeners_.empty() && file) {
    const int64_t at = file->position;
    // The bytes to be replaced, read first: only when they do not all exist
    // does the file's size tell more.
    ByteVector old;
    int64_t size = WRITE_INSIDE_FILE;
    IoStatus s = ReadReplaced(f, at, n, &old, &size);
    if (s.ok() && n == 0) s = base_.Size(f, &size);
    if (!s.ok()) {
      *put = 0;
      return s;
    }
    WriteEvent event{file->path, at, size, old, static_cast<const uint8_t*>(buf), n};
    for (ChangeListener* l : listeners_) l->BeforeWrite(event);
  }
  IoStatus s = base_.Write(f, buf, n, put);
  if (file) file->position += static_cast<int64_t>(*put);
  return s;
}

IoStatus JournalEnv::Close(FileHandle f) {
  auto it = files_.find(f);
  lastHandle_ = NO_FILE;
  if (it == files_.end()) return base_.Close(f);
  const std::string path = std::move(it->second.path);
  files_.erase(it);
  IoStatus s = base_.Close(f);
  for (ChangeListener* l : listeners_) l->AfterClose(path);
  return s;
}

}  // namespace kora
