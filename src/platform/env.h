// The one seam between KORA and the host: files, locks, directories, the
// environment, the clock and sleeping. Everything above src/platform is plain
// logic on records and texts and reaches the host only through an Env, so
// tests can substitute one that records calls and makes any call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/calendar.h"

namespace kora {

// DOS error numbers, as the run reports them (exit code and runtime error line).
enum DosError : int {
  ERR_FILE_NOT_FOUND = 2,
  ERR_PATH_NOT_FOUND = 3,
  ERR_TOO_MANY_OPEN_FILES = 4,
  ERR_ACCESS_DENIED = 5,
  ERR_READ_PAST_END = 100,
  ERR_DISK_WRITE = 101,
  ERR_FILE_NOT_OPEN = 103,
  ERR_OUT_OF_MEMORY = 203,
};

// Result of one host operation: 0 or the DOS error number it maps to, plus
// the host's own words for the sysop.
struct IoStatus {
  int dosError = 0;
  std::string hostText;
  bool ok() const { return dosError == 0; }
  static IoStatus Ok() { return {}; }
  static IoStatus Error(int dos, std::string text) { return {dos, std::move(text)}; }
};

enum class EntryKind { kMissing, kFile, kDirectory, kOther };

// Opaque handle of an open host file; NO_FILE when none.
using FileHandle = int;
constexpr FileHandle NO_FILE = -1;

// A lock on a whole file held for as long as a run lasts (see HoldFileLock).
struct HeldFileLock {
  FileHandle handle = NO_FILE;  // NO_FILE: nothing held
  bool made = false;            // the lock made the file, empty
};

// A write about to be made: where, the new bytes and, when the program has
// just read them, the bytes they replace (fewer at the end of the file, none
// past it). The pointers need to hold only for the call that announces it.
struct PlannedWrite {
  int64_t offset = 0;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  const uint8_t* old = nullptr;  // nullptr: not known
  uint32_t oldLength = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // Files; paths are host paths (see dos_path.h for turning DOS paths into them).
  // Opens an existing file, for reading and writing unless readOnly.
  virtual IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) = 0;
  // Creates (or truncates) a file for reading and writing.
  virtual IoStatus Create(const std::string& path, FileHandle* out) = 0;
  virtual IoStatus Size(FileHandle f, int64_t* bytes) = 0;
  // Sets the byte position of the next transfer.
  virtual IoStatus Seek(FileHandle f, int64_t offset) = 0;
  // Moves up to n bytes at the position and advances it; *got < n only at the
  // end of the file. Errors other than the end of the file are reported.
  virtual IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) = 0;
  // Moves n bytes; a write the host cannot complete is reported (short write).
  virtual IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) = 0;
  // The writes about to be made to `f`, in the order they will be made, each
  // then made with Write as announced, before any other call on the file. A
  // decorator that records changes may record them here all at once, with the
  // replaced bytes the program read; the host has nothing to do.
  virtual IoStatus AnnounceWrites(FileHandle f, const PlannedWrite* writes, size_t count) {
    (void)f, (void)writes, (void)count;
    return IoStatus::Ok();
  }
  // Makes the data written to the file durable before the next step (the
  // journal ahead of the change it announces); a file system that cannot
  // sync counts as synced.
  virtual IoStatus SyncData(FileHandle f) = 0;
  virtual IoStatus Close(FileHandle f) = 0;

  // One attempt at an exclusive lock of a byte range, never waiting; and the
  // release of this process's lock of exactly that range.
  virtual bool TryLockRange(FileHandle f, int64_t offset, int64_t length) = 0;
  virtual bool UnlockRange(FileHandle f, int64_t offset, int64_t length) = 0;

  // A lock of the whole file at `path`, never waited for, released by
  // ReleaseFileLock or by the kernel when the process dies (so a killed run
  // leaves no stale lock). Exclusive: the file is opened for writing, made
  // empty when it is not there. Shared: it is opened for reading and never
  // made; when it is not there nothing is held. *busy is set when another
  // holder's lock stands in the way; nothing is held then.
  virtual IoStatus HoldFileLock(const std::string& path, bool exclusive, HeldFileLock* lock,
                                bool* busy) = 0;
  // Lets go of it. With `removeMade`, a file the lock made is removed first
  // (its holder put nothing in it), so a holder that wrote nothing leaves no
  // file behind.
  virtual IoStatus ReleaseFileLock(const std::string& path, HeldFileLock* lock, bool removeMade) = 0;

  // Directory queries.
  virtual EntryKind Stat(const std::string& path) = 0;
  // Names in a directory, without "." and ".."; false if it cannot be listed.
  virtual bool ListDirectory(const std::string& dir, std::vector<std::string>* names) = 0;

  // Process, clock and waiting.
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;
  // Full host path of the running program.
  virtual std::string ExecutablePath() = 0;
  // The host path of the current directory; empty when the host cannot tell.
  virtual std::string CurrentDirectory() = 0;
  // Local wall-clock date and time, read in one call of the host clock.
  virtual LocalDateTime LocalNow() = 0;
  // The host's own wall clock, whatever KORA_NOW says: when a run really
  // happened, for its report. Where there is no other clock, the one above.
  virtual LocalDateTime HostClock() { return LocalNow(); }
  virtual uint64_t MonotonicMillis() = 0;
  virtual void SleepMillis(unsigned ms) = 0;
};

// The real host.
Env& DefaultEnv();

}  // namespace kora
