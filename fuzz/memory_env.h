// An Env whose files live in memory, for the fuzz targets: the readers run
// on the fuzz input's bytes with no disk I/O, and the target can compare
// every file afterwards. Directories exist where some file lies below them.
// Locks are kept per file and checked: an unlock must match a lock this Env
// granted, so a range left locked or released twice shows. Another program
// holding a lock is played by refuseMask: bit k%8 makes the k-th lock the run
// wants refused for all its retries.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "msgbase/region_lock.h"
#include "platform/env.h"

namespace kora::fuzz {


class MemoryEnv : public Env {
 public:
  // A write that would make a file larger than this fails as a full disk,
  // so an offset taken from the input cannot make the target allocate gigabytes.
  static constexpr int64_t MAX_FILE_SIZE = 16 << 20;

  std::map<std::string, Bytes> files;
  // The board's host paths ("/bbs/...") lie on drive C, the host's root.
  std::map<std::string, std::string> environment{{"KORA_DRIVE_C", "/"}};
  LocalDateTime now{1998, 11, 14, 3, 30, 0};
  uint8_t refuseMask = 0;
  uint64_t monotonicMillis = 0;

  // Locks still held, as (path, offset, length).
  const std::set<std::tuple<std::string, int64_t, int64_t>>& locks() const { return locks_; }
  size_t openHandles() const { return open_.size(); }
  bool unmatchedUnlock() const { return unmatchedUnlock_; }

  IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) override {
    *out = NO_FILE;
    if (!files.count(path)) {
      return IoStatus::Error(Stat(Parent(path)) == EntryKind::kDirectory ? ERR_FILE_NOT_FOUND
                                                                         : ERR_PATH_NOT_FOUND,
                             "no such file");
    }
    *out = next_++;
    open_[*out] = {path, 0, readOnly};
    return IoStatus::Ok();
  }

  IoStatus Create(const std::string& path, FileHandle* out) override {
    *out = NO_FILE;
    const std::string parent = Parent(path);
    if (!parent.empty() && Stat(parent) != EntryKind::kDirectory) {
      return IoStatus::Error(ERR_PATH_NOT_FOUND, "no such directory");
    }
    if (Stat(path) == EntryKind::kDirectory) return IoStatus::Error(ERR_ACCESS_DENIED, "a directory");
    files[path].clear();
    *out = next_++;
    open_[*out] = {path, 0, false};
    return IoStatus::Ok();
  }

  IoStatus Size(FileHandle f, int64_t* bytes) override {
    Handle* h = Find(f);
    if (!h) return NotOpen();
    *bytes = static_cast<int64_t>(files[h->path].size());
    return IoStatus::Ok();
  }

  IoStatus Seek(FileHandle f, int64_t offset) override {
    Handle* h = Find(f);
    if (!h) return NotOpen();
    if (offset < 0) return IoStatus::Error(ERR_READ_PAST_END, "negative file position");
    h->pos = offset;
    return IoStatus::Ok();
  }

  IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) override {
    *got = 0;
    Handle* h = Find(f);
    if (!h) return NotOpen();
    const Bytes& data = files[h->path];
    if (h->pos < static_cast<int64_t>(data.size())) {
      *got = std::min(n, data.size() - static_cast<size_t>(h->pos));
      // An empty buffer may come as a null pointer, which memcpy may not see.
      if (*got) std::memcpy(buf, data.data() + h->pos, *got);
      h->pos += static_cast<int64_t>(*got);
    }
    return IoStatus::Ok();
  }

  IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) override {
    *put = 0;
    Handle* h = Find(f);
    if (!h) return NotOpen();
    if (h->readOnly) return IoStatus::Error(ERR_ACCESS_DENIED, "opened read-only");
    if (h->pos + static_cast<int64_t>(n) > MAX_FILE_SIZE) return IoStatus::Error(ERR_DISK_WRITE, "disk full");
    Bytes& data = files[h->path];
    const size_t end = static_cast<size_t>(h->pos) + n;
    if (data.size() < end) data.resize(end);
    if (n) std::memcpy(data.data() + h->pos, buf, n);
    h->pos = static_cast<int64_t>(end);
    *put = n;
    return IoStatus::Ok();
  }

  // Memory is as durable as it gets.
  IoStatus SyncData(FileHandle f) override {
    return open_.count(f) ? IoStatus::Ok() : IoStatus::Error(ERR_FILE_NOT_OPEN, "not open");
  }

  IoStatus Close(FileHandle f) override {
    Handle* h = Find(f);
    if (!h) return NotOpen();
    // The host drops a file's locks when its handle closes.
    for (auto it = locks_.begin(); it != locks_.end();) {
      it = std::get<0>(*it) == h->path && lockOwner_[*it] == f ? locks_.erase(it) : std::next(it);
    }
    open_.erase(f);
    return IoStatus::Ok();
  }

  bool TryLockRange(FileHandle f, int64_t offset, int64_t length) override {
    Handle* h = Find(f);
    if (!h || !Grant()) return false;
    auto key = std::make_tuple(h->path, offset, length);
    if (locks_.count(key)) return false;
    locks_.insert(key);
    lockOwner_[key] = f;
    return true;
  }

  bool UnlockRange(FileHandle f, int64_t offset, int64_t length) override {
    Handle* h = Find(f);
    auto key = std::make_tuple(h ? h->path : std::string(), offset, length);
    if (!h || !locks_.erase(key)) {
      unmatchedUnlock_ = true;
      return false;
    }
    return true;
  }

  // One program in memory: the board's lock is always had. An exclusive one
  // makes the file, empty, when it is not there.
  IoStatus HoldFileLock(const std::string& path, bool exclusive, HeldFileLock* lock, bool* busy) override {
    *lock = HeldFileLock{};
    *busy = false;
    const bool there = files.count(path) != 0;
    if (!there && !exclusive) return IoStatus::Ok();
    IoStatus s = there ? OpenExisting(path, !exclusive, &lock->handle) : Create(path, &lock->handle);
    lock->made = s.ok() && !there;
    return s;
  }

  IoStatus ReleaseFileLock(const std::string& path, HeldFileLock* lock, bool removeMade) override {
    if (lock->handle == NO_FILE) return IoStatus::Ok();
    open_.erase(lock->handle);
    if (removeMade && lock->made) files.erase(path);
    *lock = HeldFileLock{};
    return IoStatus::Ok();
  }

  EntryKind Stat(const std::string& path) override {
    if (files.count(path)) return EntryKind::kFile;
    const std::string dir = path.empty() || path.back() == '/' ? path : path + "/";
    if (dir == "/" || dir == "./") return EntryKind::kDirectory;
    auto it = files.lower_bound(dir);
    return it != files.end() && it->first.compare(0, dir.size(), dir) == 0 ? EntryKind::kDirectory
                                                                          : EntryKind::kMissing;
  }

  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    if (Stat(dir) != EntryKind::kDirectory) return false;
    std::string prefix = dir == "." ? "" : (dir.back() == '/' ? dir : dir + "/");
    std::set<std::string> seen;
    for (const auto& [path, bytes] : files) {
      if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) continue;
      std::string rest = path.substr(prefix.size());
      if (prefix.empty() && rest[0] == '/') continue;  // absolute paths are not below "."
      seen.insert(rest.substr(0, rest.find('/')));
    }
    names->assign(seen.begin(), seen.end());
    return true;
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  }
  std::string ExecutablePath() override { return "/opt/kora/bin/kora"; }
  std::string CurrentDirectory() override { return "/"; }
  LocalDateTime LocalNow() override { return now; }
  uint64_t MonotonicMillis() override { return monotonicMillis; }
  void SleepMillis(unsigned ms) override { monotonicMillis += ms; }

 private:
  struct Handle {
    std::string path;
    int64_t pos = 0;
    bool readOnly = false;
  };
  static IoStatus NotOpen() { return IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"); }
  static std::string Parent(const std::string& path) {
    size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut);
  }
  // One turn is a lock the run wants: granted at once, or refused for the
  // first try and every retry.
  bool Grant() {
    if (!((refuseMask >> (turn_ % 8)) & 1)) {
      ++turn_;
      refused_ = 0;
      return true;
    }
    if (++refused_ == LOCK_RETRIES + 1) {
      ++turn_;
      refused_ = 0;
    }
    return false;
  }
  Handle* Find(FileHandle f) {
    auto it = open_.find(f);
    return it == open_.end() ? nullptr : &it->second;
  }

  std::map<FileHandle, Handle> open_;
  FileHandle next_ = 3;
  std::set<std::tuple<std::string, int64_t, int64_t>> locks_;
  std::map<std::tuple<std::string, int64_t, int64_t>, FileHandle> lockOwner_;
  bool unmatchedUnlock_ = false;
  unsigned turn_ = 0;
  int refused_ = 0;
};

}  // namespace kora::fuzz
