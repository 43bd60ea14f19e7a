#include "journal/overlay_env.h"

#include <algorithm>
#include <cstring>

namespace kora {
namespace {

IoStatus NotOpen() { return IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"); }

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

OverlayEnv::Handle* OverlayEnv::Find(FileHandle f) {
  auto it = handles_.find(f);
  return it == handles_.end() ? nullptr : &it->second;
}

IoStatus OverlayEnv::OpenExisting(const std::string& path, bool, FileHandle* out) {
  *out = NO_FILE;
  if (created_.count(path)) {
    *out = nextVirtual_++;
    handles_[*out] = Handle{path, NO_FILE, 0};
    return IoStatus::Ok();
  }
  FileHandle b = NO_FILE;
  IoStatus s = base_.OpenExisting(path, true, &b);
  if (!s.ok()) return s;
  *out = b;
  handles_[b] = Handle{path, b, 0};
  return s;
}

IoStatus OverlayEnv::Create(const std::string& path, FileHandle* out) {
  *out = NO_FILE;
  EntryKind kind = Stat(path);
  if (kind == EntryKind::kDirectory) return IoStatus::Error(ERR_ACCESS_DENIED, "Is a directory");
  if (base_.Stat(DirectoryOf(path)) != EntryKind::kDirectory) {
    return IoStatus::Error(ERR_PATH_NOT_FOUND, "No such file or directory");
  }
  created_.insert(path);
  copies_[path].clear();
  *out = nextVirtual_++;
  handles_[*out] = Handle{path, NO_FILE, 0};
  return IoStatus::Ok();
}

IoStatus OverlayEnv::Load(Handle& h) {
  if (copies_.count(h.path)) return IoStatus::Ok();
  int64_t size = 0;
  IoStatus s = base_.Size(h.base, &size);
  if (!s.ok()) return s;
  ByteVector bytes(static_cast<size_t>(size));
  size_t got = 0;
  s = base_.Seek(h.base, 0);
  if (s.ok() && size > 0) s = base_.Read(h.base, bytes.data(), bytes.size(), &got);
  if (!s.ok()) return s;
  bytes.resize(got);
  copies_[h.path] = std::move(bytes);
  return IoStatus::Ok();
}

IoStatus OverlayEnv::Size(FileHandle f, int64_t* bytes) {
  Handle* h = Find(f);
  if (!h) return NotOpen();
  auto it = copies_.find(h->path);
  if (it == copies_.end()) return base_.Size(h->base, bytes);
  *bytes = static_cast<int64_t>(it->second.size());
  return IoStatus::Ok();
}

IoStatus OverlayEnv::SyncData(FileHandle f) { return Find(f) ? IoStatus::Ok() : NotOpen(); }

IoStatus OverlayEnv::Seek(FileHandle f, int64_t offset) {
  Handle* h = Find(f);
  if (!h) return NotOpen();
  if (offset < 0) return IoStatus::Error(ERR_READ_PAST_END, "negative file position");
  h->position = offset;
  return IoStatus::Ok();
}

IoStatus OverlayEnv::Read(FileHandle f, void* buf, size_t n, size_t* got) {
  *got = 0;
  Handle* h = Find(f);
  if (!h) return NotOpen();
  auto it = copies_.find(h->path);
  if (it == copies_.end()) {
    IoStatus s = base_.Seek(h->base, h->position);
    if (s.ok()) s = base_.Read(h->base, buf, n, got);
    h->position += static_cast<int64_t>(*got);
    return s;
  }
  const ByteVector& bytes = it->second;
  if (h->position < static_cast<int64_t>(bytes.size())) {
    *got = std::min(n, bytes.size() - static_cast<size_t>(h->position));
    std::memcpy(buf, bytes.data() + h->position, *got);
  }
  h->position += static_cast<int64_t>(*got);
  return IoStatus::Ok();
}

IoStatus OverlayEnv::Write(FileHandle f, const void* buf, size_t n, size_t* put) {
  *put = 0;
  Handle* h = Find(f);
  if (!h) return NotOpen();
  IoStatus s = Load(*h);
  if (!s.ok()) return s;
  ByteVector& bytes = copies_[h->path];
  const size_t end = static_cast<size_t>(h->position) + n;
  if (bytes.size() < end) bytes.resize(end, 0);
  if (n > 0) std::memcpy(bytes.data() + h->position, buf, n);
  *put = n;
  h->position += static_cast<int64_t>(n);
  return IoStatus::Ok();
}

IoStatus OverlayEnv::Close(FileHandle f) {
  Handle* h = Find(f);
  if (!h) return NotOpen();
  FileHandle b = h->base;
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
    if (DirectoryOf(path) != wanted) continue;
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (std::find(names->begin(), names->end(), name) == names->end()) names->push_back(name);
  }
  return true;
}

std::set<std::string> OverlayEnv::ChangedPaths() const {
  std::set<std::string> paths;
  for (const auto& [path, bytes] : copies_) paths.insert(path);
  return paths;
}

}  // namespace kora
