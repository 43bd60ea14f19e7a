// An Env for tests: files go to the real host (tests work in a temporary
// directory), but every call is recorded, any call can be made to fail, and
// the environment, the clock and sleeping are fakes that tests control.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_path.h"
#include "platform/env_wrapper.h"

namespace kora {

class TestEnv : public EnvWrapper {
 public:
  // Operation names as recorded: "open", "create", "size", "seek", "read",
  // "write", "sync", "close", "lock", "unlock", "holdlock" (a = 1 when
  // exclusive), "releaselock", "stat", "list".
  struct Call {
    std::string op;
    std::string path;  // the host path for open/create/stat/list, else the file's path
    FileHandle handle = NO_FILE;
    int64_t a = 0;  // seek offset, read/write length, lock offset
    int64_t b = 0;  // lock length
  };

  explicit TestEnv(Env& base = DefaultEnv());

  std::vector<Call> calls;
  size_t CountCalls(const std::string& op) const;

  // The (skip+1)-th later call of `op` fails with `status` (once). A failed
  // read or write moves nothing.
  void FailCall(const std::string& op, IoStatus status, int skip = 0);
  // Makes the (skip+1)-th later write move only `bytes` bytes (of what it
  // was given) and report a short write.
  void ShortWrite(size_t bytes, int skip = 0);
  // Makes the (skip+1)-th later read move at most `bytes` bytes and report
  // success, as a failing disk can.
  void ShortRead(size_t bytes, int skip = 0);
  // The (skip+1)-th later write moves one byte fewer than asked (at least
  // one) and reports a short write.
  void ShortenWrite(int skip);
  // When set, decides each TryLockRange instead of the host.
  std::function<bool(FileHandle, int64_t, int64_t)> lockHook;
  // When set, HoldFileLock reports another holder in the way ("holdlock").
  bool fileLockBusy = false;

  // Fakes. GetEnv reads only `environment`; SleepMillis advances
  // `monotonicMillis` and records the wait without sleeping.
  std::map<std::string, std::string> environment;
  std::string executablePath = "/opt/kora/bin/kora";
  // When not empty, what CurrentDirectory reports; else the host's.
  std::string currentDirectory;
  LocalDateTime now;
  uint64_t monotonicMillis = 0;
  std::vector<unsigned> sleeps;

  IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) override;
  IoStatus Create(const std::string& path, FileHandle* out) override;
  IoStatus Size(FileHandle f, int64_t* bytes) override;
  IoStatus Seek(FileHandle f, int64_t offset) override;
  IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) override;
  IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) override;
  IoStatus SyncData(FileHandle f) override;
  IoStatus Close(FileHandle f) override;
  bool TryLockRange(FileHandle f, int64_t offset, int64_t length) override;
  bool UnlockRange(FileHandle f, int64_t offset, int64_t length) override;
  IoStatus HoldFileLock(const std::string& path, bool exclusive, HeldFileLock* lock, bool* busy) override;
  IoStatus ReleaseFileLock(const std::string& path, HeldFileLock* lock, bool removeMade) override;
  EntryKind Stat(const std::string& path) override;
  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override;
  std::optional<std::string> GetEnv(const std::string& name) override;
  std::string ExecutablePath() override;
  std::string CurrentDirectory() override;
  LocalDateTime LocalNow() override;
  // The fake clock too: a test's host never shows through.
  LocalDateTime HostClock() override { return LocalNow(); }
  uint64_t MonotonicMillis() override;
  void SleepMillis(unsigned ms) override;

 private:
  bool ShouldFail(const std::string& op, IoStatus* status);
  Env& base_;
  struct Failure {
    std::string op;
    IoStatus status;
    int skip;
  };
  std::vector<Failure> failures_;
  size_t shortWrite_ = SIZE_MAX;
  int shortWriteSkip_ = 0;
  size_t shortRead_ = SIZE_MAX;
  int shortReadSkip_ = 0;
  int shortenSkip_ = -1;
  std::map<FileHandle, std::string> paths_;
};

// Board drives for tests whose board paths are host paths: the host's root
// stands for the board's current drive, so "/tmp/x/" leads where it says.
inline BoardDrives HostRootBoardDrives() { return BoardDrives{"/", "/", -1}; }

// A fresh temporary directory, removed with its contents when destroyed.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace kora
