// The Env of a preview: the board is read, never changed.
//
// Files are opened read-only on the Env below. A write goes into a copy of
// the file held in memory (made at the first write), a created file lives in
// memory only; later reads, sizes, directory listings and lookups in the same
// run see those copies, so every pass works as in a real run while not one
// byte, file or timestamp on disk changes. Locks are granted without asking
// the host: nothing is written that another program could see.
#pragma once

#include <map>
#include <set>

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
  struct Handle {
    std::string path;
    FileHandle base = NO_FILE;  // NO_FILE: a file that exists in memory only
    int64_t position = 0;
  };
  Handle* Find(FileHandle f);
  IoStatus Load(Handle& h);

  Env& base_;
  std::map<FileHandle, Handle> handles_;
  std::map<std::string, ByteVector> copies_;  // by host path
  std::set<std::string> created_;
  FileHandle nextVirtual_ = 1 << 24;
};

}  // namespace kora
