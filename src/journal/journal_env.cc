#include "journal/journal_env.h"

#include <algorithm>
#include <cstdint>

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

IoStatus JournalEnv::OpenExisting(const std::string& path, bool readOnly, FileHandle* out) {
  IoStatus s = base_.OpenExisting(path, readOnly, out);
  if (s.ok()) files_[*out] = OpenFile{path, 0};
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
  if (s.ok()) files_[*out] = OpenFile{path, 0};
  return s;
}

IoStatus JournalEnv::Seek(FileHandle f, int64_t offset) {
  IoStatus s = base_.Seek(f, offset);
  auto it = files_.find(f);
  if (s.ok() && it != files_.end()) it->second.position = offset;
  return s;
}

IoStatus JournalEnv::Read(FileHandle f, void* buf, size_t n, size_t* got) {
  IoStatus s = base_.Read(f, buf, n, got);
  auto it = files_.find(f);
  if (it != files_.end()) it->second.position += static_cast<int64_t>(*got);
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

IoStatus JournalEnv::Write(FileHandle f, const void* buf, size_t n, size_t* put) {
  auto it = files_.find(f);
  if (!listeners_.empty() && it != files_.end()) {
    const int64_t at = it->second.position;
    // The bytes to be replaced, read first: only when they do not all exist
    // does the file's size tell more.
    ByteVector old;
    IoStatus s = ReadAt(f, at, n, &old);
    int64_t size = WRITE_INSIDE_FILE;
    if (s.ok() && (n == 0 || old.size() < n)) s = base_.Size(f, &size);
    // Fewer bytes than the file holds there (a failing disk, a network file
    // system): journaled, that part would pass for the whole old image and an
    // undo would restore only it. The write is not made.
    if (s.ok() && old.size() < n &&
        static_cast<int64_t>(old.size()) < std::clamp<int64_t>(size - at, 0, static_cast<int64_t>(n))) {
      s = IoStatus::Error(ERR_READ_PAST_END, "read of the bytes to be replaced came back short");
    }
    if (!s.ok()) {
      *put = 0;
      return s;
    }
    WriteEvent event{it->second.path, at, size, old, static_cast<const uint8_t*>(buf), n};
    for (ChangeListener* l : listeners_) l->BeforeWrite(event);
  }
  IoStatus s = base_.Write(f, buf, n, put);
  if (it != files_.end()) it->second.position += static_cast<int64_t>(*put);
  return s;
}

IoStatus JournalEnv::Close(FileHandle f) {
  auto it = files_.find(f);
  if (it == files_.end()) return base_.Close(f);
  const std::string path = std::move(it->second.path);
  files_.erase(it);
  IoStatus s = base_.Close(f);
  for (ChangeListener* l : listeners_) l->AfterClose(path);
  return s;
}

}  // namespace kora
