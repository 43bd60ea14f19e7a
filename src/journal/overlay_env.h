// The Env of a preview: the board is read, never changed.
//
// Files are opened read-only on the Env below. A write is kept in memory as
// the bytes it changed, a created file lives in memory only; later reads,
// sizes, directory listings and lookups in the same run see the file on disk
// with those changes laid over it, so every pass works as in a real run while
// not one byte, file or timestamp on disk changes. Locks are granted without
// asking the host: nothing is written that another program could see.
//
// A maximal board's preview changes over a million records, so the changes
// are kept compactly: per file a byte log of its writes in order (the offset
// as a difference to the write before, the length, the bytes; a run of one
// byte value as that byte once; of a longer write only the stretches where it
// differs from what the file held), and when a file is closed its log is
// shared with any other file's equal log (every selection file of a board is
// changed at the same records, as is every last-read file). Only the files
// open at a time keep an index of their changes by offset.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "journal/journal_format.h"
#include "platform/env_wrapper.h"

namespace kora {

class OverlayEnv : public EnvWrapper {
 public:
  explicit OverlayEnv(Env& base) : EnvWrapper(base), base_(base) {}

  IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) override;
  IoStatus Create(const std::string& path, FileHandle* out) override;
  IoStatus Size(FileHandle f, int64_t* bytes) override;
  IoStatus Seek(FileHandle f, int64_t offset) override;
  IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) override;
  IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) override;
  IoStatus Close(FileHandle f) override;
  bool TryLockRange(FileHandle f, int64_t, int64_t) override { return handles_.count(f) != 0; }
  bool UnlockRange(FileHandle f, int64_t, int64_t) override { return handles_.count(f) != 0; }
  EntryKind Stat(const std::string& path) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override;
  // Nothing of a preview reaches the disk: there is nothing to sync.
  IoStatus SyncData(FileHandle f) override;

  // Paths of the files the run would have created or changed.
  std::set<std::string> ChangedPaths() const;

 private:
  using Log = std::vector<uint8_t>;
  // One kept change, found by offset while its file is open.
  struct Change {
    int64_t offset = 0;
    uint32_t length = 0;
    uint32_t order = 0;   // among the file's changes: a later one lies over an earlier
    size_t bytesAt = 0;   // where its bytes (or its one fill byte) start in the log
    bool fill = false;
  };
  struct Overlay {
    bool replaced = false;  // created: nothing of the file on disk shows
    int64_t end = 0;        // past the last byte written
    std::shared_ptr<Log> log;
    int64_t lastOffset = 0;  // of the last change in the log
    uint32_t changes = 0;
    bool sealed = false;     // log listed in sealed_ under sealedHash
    size_t sealedHash = 0;
    int openHandles = 0;
    bool indexed = false;
    std::vector<Change> index;  // by offset, then order
    uint32_t longest = 0;
  };
  struct Handle {
    std::string path;
    FileHandle base = NO_FILE;  // NO_FILE: a file that exists in memory only
    int64_t position = 0;
  };

  Handle* Find(FileHandle f);
  Overlay& Of(const std::string& path) { return overlays_[path]; }
  // The file's size as the run sees it.
  IoStatus SizeOf(Handle& h, Overlay* o, int64_t* bytes);
  // n bytes at `at` as the run sees them, the part past the end left out.
  IoStatus ReadMerged(Handle& h, int64_t at, uint8_t* out, size_t n, size_t* got);
  void Index(Overlay& o);
  void Insert(Overlay& o, const Change& c);
  void Keep(Overlay& o, int64_t offset, const uint8_t* bytes, uint32_t length);
  void Seal(Overlay& o);
  void Unseal(Overlay& o);

  Env& base_;
  std::map<FileHandle, Handle> handles_;
  std::map<std::string, Overlay> overlays_;  // by host path
  std::unordered_multimap<size_t, std::weak_ptr<Log>> sealed_;  // by content hash
  std::set<std::string> created_;
  std::vector<const Change*> over_;  // the changes under one read
  FileHandle nextVirtual_ = 1 << 24;
};

}  // namespace kora
