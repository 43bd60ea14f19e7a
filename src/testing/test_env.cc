/*
 * Puts a recording, fault-injecting layer between the code under test and a real environment. A
 * file operation typically appends its record to calls, then asks ShouldFail whether an armed
 * failure takes this turn, and only then goes on to base_, so failed calls are on record too.
 * Handles opened here are tied to their paths in paths_, which lets later records name the file
 * until Close drops the entry. Failures and short transfers have to be armed before the call they
 * are meant for.
 */
#include "testing/test_env.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace kora {

TestEnv::TestEnv(Env& base) : EnvWrapper(base), base_(base) {}

namespace {

// The path a handle was opened with; empty for handles this Env did not open.
std::string PathOf(const std::map<FileHandle, std::string>& paths, FileHandle f) {
  auto it = paths.find(f);
  return it == paths.end() ? std::string() : it->second;
}

}  // namespace

size_t TestEnv::CountCalls(const std::string& op) const {
  return static_cast<size_t>(
      std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.op == op; }));
}

// Failures collect in a list, so several can wait for one operation: two armed with skip 0 fail
// the next two calls. A negative skip becomes 0 because ShouldFail fires only at exactly 0.
void TestEnv::FailCall(const std::string& op, IoStatus status, int skip) {
  failures_.push_back({op, std::move(status), skip < 0 ? 0 : skip});
}

// There is one slot: arming again replaces a short write still waiting. SIZE_MAX in shortWrite_
// means none is armed.
void TestEnv::ShortWrite(size_t bytes, int skip) {
  shortWrite_ = bytes;
  shortWriteSkip_ = skip;
}
void TestEnv::ShortenWrite(int skip) { shortenSkip_ = skip; }

void TestEnv::ShortRead(size_t bytes, int skip) {
  shortRead_ = bytes;
  shortReadSkip_ = skip;
}

// Every armed failure of `op` counts this call; the first one whose turn it
// is fires and is used up.
bool TestEnv::ShouldFail(const std::string& op, IoStatus* status) {
  auto fired = failures_.end();
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->op != op) continue;
    // Once an entry has fired, another already at 0 waits for the next call. With skips 0 and 1
    // armed, the first call fires one and lowers the other to 0, so the second call fails too.
    if (it->skip == 0 && fired == failures_.end()) {
      fired = it;
    } else if (it->skip > 0) {
      --it->skip;
    }
  }
  if (fired == failures_.end()) return false;
  *status = fired->status;
  // Erasing ends the life of what `fired` points to, so the status has to be copied out before
  // this.
  failures_.erase(fired);
  return true;
}

IoStatus TestEnv::OpenExisting(const std::string& path, bool readOnly, FileHandle* out) {
  calls.push_back({"open", path, NO_FILE, readOnly ? 1 : 0, 0});
  IoStatus s;
  if (ShouldFail("open", &s)) {
    *out = NO_FILE;
    return s;
  }
  s = base_.OpenExisting(path, readOnly, out);
  if (s.ok()) paths_[*out] = path;
  // The handle is known only after the base call, so the record made with NO_FILE is completed
  // here; an injected failure leaves it at NO_FILE.
  calls.back().handle = *out;
  return s;
}

IoStatus TestEnv::Create(const std::string& path, FileHandle* out) {
  calls.push_back({"create", path, NO_FILE, 0, 0});
  IoStatus s;
  if (ShouldFail("create", &s)) {
    *out = NO_FILE;
    return s;
  }
  s = base_.Create(path, out);
  if (s.ok()) paths_[*out] = path;
  calls.back().handle = *out;
  return s;
}

IoStatus TestEnv::Size(FileHandle f, int64_t* bytes) {
  calls.push_back({"size", PathOf(paths_, f), f, 0, 0});
  IoStatus s;
  if (ShouldFail("size", &s)) return s;
  return base_.Size(f, bytes);
}

IoStatus TestEnv::Seek(FileHandle f, int64_t offset) {
  calls.push_back({"seek", PathOf(paths_, f), f, offset, 0});
  IoStatus s;
  if (ShouldFail("seek", &s)) return s;
  return base_.Seek(f, offset);
}

IoStatus TestEnv::Read(FileHandle f, void* buf, size_t n, size_t* got) {
  calls.push_back({"read", PathOf(paths_, f), f, static_cast<int64_t>(n), 0});
  IoStatus s;
  if (ShouldFail("read", &s)) {
    *got = 0;
    return s;
  }
  // SIZE_MAX is tested first so that the counter moves only while a short read is armed. With skip
  // 1, the first read sees 1 and goes through whole, the second sees 0 and is cut. Reads failed
  // above do not count.
  if (shortRead_ != SIZE_MAX && shortReadSkip_-- == 0) {
    const size_t part = std::min(shortRead_, n);
    shortRead_ = SIZE_MAX;
    return base_.Read(f, buf, part, got);
  }
  return base_.Read(f, buf, n, got);
}

IoStatus TestEnv::Write(FileHandle f, const void* buf, size_t n, size_t* put) {
  calls.push_back({"write", PathOf(paths_, f), f, static_cast<int64_t>(n), 0});
  IoStatus s;
  if (ShouldFail("write", &s)) {
    *put = 0;
    return s;
  }
  // A shortening that is due becomes a short write due at once, replacing one already armed: for n
  // = 8 the block below moves 7 bytes. The counter then stands at -1, which means disarmed.
  if (shortenSkip_ >= 0 && shortenSkip_-- == 0 && n > 1) {
    shortWrite_ = n - 1;
    shortWriteSkip_ = 0;
  }
  if (shortWrite_ != SIZE_MAX && shortWriteSkip_-- == 0) {
    size_t part = std::min(shortWrite_, n);
    shortWrite_ = SIZE_MAX;
    s = base_.Write(f, buf, part, put);
    // A real error from the base takes precedence over the simulated one.
    if (!s.ok()) return s;
    return IoStatus::Error(ERR_DISK_WRITE, "short write");
  }
  return base_.Write(f, buf, n, put);
}

IoStatus TestEnv::SyncData(FileHandle f) {
  calls.push_back({"sync", PathOf(paths_, f), f, 0, 0});
  IoStatus s;
  if (ShouldFail("sync", &s)) return s;
  return base_.SyncData(f);
}

IoStatus TestEnv::Close(FileHandle f) {
  calls.push_back({"close", PathOf(paths_, f), f, 0, 0});
  // Dropped before the failure is decided, since the file ends up closed either way and a later
  // file may get the same handle. The record above already holds the path.
  paths_.erase(f);
  IoStatus s;
  if (ShouldFail("close", &s)) {
    // The file is closed all the same, as a host close that reports an error is.
    (void)base_.Close(f);
    return s;
  }
  return base_.Close(f);
}

bool TestEnv::TryLockRange(FileHandle f, int64_t offset, int64_t length) {
  calls.push_back({"lock", PathOf(paths_, f), f, offset, length});
  IoStatus s;
  // A bool result has no room for the injected status, so it is dropped; the hook is not asked
  // either.
  if (ShouldFail("lock", &s)) return false;
  if (lockHook) return lockHook(f, offset, length);
  return base_.TryLockRange(f, offset, length);
}

bool TestEnv::UnlockRange(FileHandle f, int64_t offset, int64_t length) {
  calls.push_back({"unlock", PathOf(paths_, f), f, offset, length});
  IoStatus s;
  if (ShouldFail("unlock", &s)) return false;
  return base_.UnlockRange(f, offset, length);
}

IoStatus TestEnv::HoldFileLock(const std::string& path, bool exclusive, HeldFileLock* lock, bool* busy) {
  calls.push_back({"holdlock", path, NO_FILE, exclusive ? 1 : 0, 0});
  *lock = HeldFileLock{};
  *busy = false;
  IoStatus s;
  if (ShouldFail("holdlock", &s)) return s;
  // A lock held elsewhere is not an error: the status is Ok, busy is set and the lock stays empty.
  // An injected failure comes first.
  if (fileLockBusy) {
    *busy = true;
    return IoStatus::Ok();
  }
  s = base_.HoldFileLock(path, exclusive, lock, busy);
  calls.back().handle = lock->handle;
  return s;
}

IoStatus TestEnv::ReleaseFileLock(const std::string& path, HeldFileLock* lock, bool removeMade) {
  calls.push_back({"releaselock", path, lock->handle, removeMade ? 1 : 0, 0});
  return base_.ReleaseFileLock(path, lock, removeMade);
}

EntryKind TestEnv::Stat(const std::string& path) {
  calls.push_back({"stat", path, NO_FILE, 0, 0});
  IoStatus s;
  if (ShouldFail("stat", &s)) return EntryKind::kMissing;
  return base_.Stat(path);
}

bool TestEnv::ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  calls.push_back({"list", dir, NO_FILE, 0, 0});
  IoStatus s;
  if (ShouldFail("list", &s)) {
    names->clear();
    return false;
  }
  return base_.ListDirectory(dir, names);
}

std::optional<std::string> TestEnv::GetEnv(const std::string& name) {
  auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

std::string TestEnv::ExecutablePath() { return executablePath; }

std::string TestEnv::CurrentDirectory() {
  return currentDirectory.empty() ? base_.CurrentDirectory() : currentDirectory;
}
LocalDateTime TestEnv::LocalNow() { return now; }
uint64_t TestEnv::MonotonicMillis() { return monotonicMillis; }

void TestEnv::SleepMillis(unsigned ms) {
  sleeps.push_back(ms);
  monotonicMillis += ms;
}

TempDir::TempDir() {
  char pattern[] = "/tmp/kora-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so the pattern must be a writable array.
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return path_ + "/" + name; }

}  // namespace kora
