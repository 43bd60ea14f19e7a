// The base of an Env that decorates another (the journal's, the preview's,
// the tests'): every call goes through to the target; a decorator overrides
// only the calls it changes.
#pragma once

#include "platform/env.h"

namespace kora {

// Each override hands its arguments and results on unchanged, so wrappers can be stacked, each one
// seeing the calls of the layer above it. Calls that the target makes on itself do not come back
// through the wrapper.
class EnvWrapper : public Env {
 public:
  // Keeps a reference only: the target must outlive the wrapper.
  explicit EnvWrapper(Env& target) : target_(target) {}

  // Lets a decorator reach the layer below directly, without running its own overrides again.
  Env& target() const { return target_; }

  IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) override {
    return target_.OpenExisting(path, readOnly, out);
  }
  IoStatus Create(const std::string& path, FileHandle* out) override { return target_.Create(path, out); }
  IoStatus Size(FileHandle f, int64_t* bytes) override { return target_.Size(f, bytes); }
  IoStatus Seek(FileHandle f, int64_t offset) override { return target_.Seek(f, offset); }
  IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) override {
    return target_.Read(f, buf, n, got);
  }
  IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) override {
    return target_.Write(f, buf, n, put);
  }
  // Env has a default that does nothing and returns Ok. Without this override, an announcement
  // would end here and a recording decorator further down would never see it.
  IoStatus AnnounceWrites(FileHandle f, const PlannedWrite* writes, size_t count) override {
    return target_.AnnounceWrites(f, writes, count);
  }
  IoStatus SyncData(FileHandle f) override { return target_.SyncData(f); }
  IoStatus Close(FileHandle f) override { return target_.Close(f); }
  bool TryLockRange(FileHandle f, int64_t offset, int64_t length) override {
    return target_.TryLockRange(f, offset, length);
  }
  bool UnlockRange(FileHandle f, int64_t offset, int64_t length) override {
    return target_.UnlockRange(f, offset, length);
  }
  IoStatus HoldFileLock(const std::string& path, bool exclusive, HeldFileLock* lock, bool* busy) override {
    return target_.HoldFileLock(path, exclusive, lock, busy);
  }
  IoStatus ReleaseFileLock(const std::string& path, HeldFileLock* lock, bool removeMade) override {
    return target_.ReleaseFileLock(path, lock, removeMade);
  }
  EntryKind Stat(const std::string& path) override { return target_.Stat(path); }
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    return target_.ListDirectory(dir, names);
  }
  std::optional<std::string> GetEnv(const std::string& name) override { return target_.GetEnv(name); }
  std::string ExecutablePath() override { return target_.ExecutablePath(); }
  std::string CurrentDirectory() override { return target_.CurrentDirectory(); }
  LocalDateTime LocalNow() override { return target_.LocalNow(); }
  // Forwarded although Env has a default: that default would call this object's LocalNow, so a
  // decorator that changes LocalNow would change the host clock too.
  LocalDateTime HostClock() override { return target_.HostClock(); }
  uint64_t MonotonicMillis() override { return target_.MonotonicMillis(); }
  void SleepMillis(unsigned ms) override { target_.SleepMillis(ms); }

 private:
  Env& target_;
};

}  // namespace kora
