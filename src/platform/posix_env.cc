// The real host: POSIX files, fcntl byte-range locks, the local clock (or
// the fixed moment of KORA_NOW, platform/clock_override.h).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <unordered_map>

#include "platform/clock_override.h"
#include "platform/env.h"
#include "platform/host_errors.h"
#include "util/run_end.h"

namespace kora {
namespace {

IoStatus NotOpen() { return IoStatus::Error(ERR_FILE_NOT_OPEN, "file not open"); }

// True when the directory that should hold `path` is not there, which turns
// a missing file into a missing path.
bool ParentMissing(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

// The position of each file this Env opened, by descriptor; -1 for a
// descriptor that is not one of them. Looked up for every transfer.
class Positions {
 public:
  int64_t* Find(FileHandle f) {
    return f >= 0 && static_cast<size_t>(f) < at_.size() && at_[static_cast<size_t>(f)] >= 0
               ? &at_[static_cast<size_t>(f)]
               : nullptr;
  }
  bool Has(FileHandle f) { return Find(f) != nullptr; }
  void Open(FileHandle f) {
    if (static_cast<size_t>(f) >= at_.size()) at_.resize(static_cast<size_t>(f) + 1, -1);
    at_[static_cast<size_t>(f)] = 0;
  }
  bool Close(FileHandle f) {
    int64_t* p = Find(f);
    if (p) *p = -1;
    return p != nullptr;
  }

 private:
  std::vector<int64_t> at_;
};

class PosixEnv : public Env {
 public:
  IoStatus OpenExisting(const std::string& path, bool readOnly, FileHandle* out) override {
    *out = NO_FILE;
    int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (fd < 0) {
      int err = errno;
      return HostError(err, HostOp::kOpen, err == ENOENT && ParentMissing(path));
    }
    // A directory opens read-only on the host; DOS refuses it as a file.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return HostError(EISDIR, HostOp::kOpen);
    }
    return Adopt(fd, out);
  }

  IoStatus Create(const std::string& path, FileHandle* out) override {
    *out = NO_FILE;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
      int err = errno;
      return HostError(err, HostOp::kOpen, err == ENOENT && ParentMissing(path));
    }
    return Adopt(fd, out);
  }

  IoStatus Size(FileHandle f, int64_t* bytes) override {
    if (!positions_.Has(f)) return NotOpen();
    // The end's offset is the size; cheaper than fstat, and the position it
    // leaves does not matter, since every transfer names its own.
    const off_t end = ::lseek(f, 0, SEEK_END);
    if (end < 0) return HostError(errno, HostOp::kSize);
    *bytes = end;
    return IoStatus::Ok();
  }

  // Only remembered: every transfer names its offset, so a record read is one pread.
  IoStatus Seek(FileHandle f, int64_t offset) override {
    int64_t* position = positions_.Find(f);
    if (!position) return NotOpen();
    if (offset < 0) return IoStatus::Error(ERR_READ_PAST_END, "negative file position");
    *position = offset;
    return IoStatus::Ok();
  }

  IoStatus Read(FileHandle f, void* buf, size_t n, size_t* got) override {
    *got = 0;
    int64_t* position = positions_.Find(f);
    if (!position) return NotOpen();
    char* p = static_cast<char*>(buf);
    IoStatus status;
    while (*got < n) {
      ssize_t r = ::pread(f, p + *got, n - *got, *position + static_cast<int64_t>(*got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        status = HostError(errno, HostOp::kRead);
        break;
      }
      if (r == 0) break;  // end of the file
      *got += static_cast<size_t>(r);
    }
    *position += static_cast<int64_t>(*got);
    return status;
  }

  IoStatus Write(FileHandle f, const void* buf, size_t n, size_t* put) override {
    *put = 0;
    int64_t* position = positions_.Find(f);
    if (!position) return NotOpen();
    const char* p = static_cast<const char*>(buf);
    IoStatus status;
    while (*put < n) {
      ssize_t r = ::pwrite(f, p + *put, n - *put, *position + static_cast<int64_t>(*put));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        status = HostError(errno, HostOp::kWrite);
        break;
      }
      if (r == 0) {
        status = IoStatus::Error(ERR_DISK_WRITE, "short write");
        break;
      }
      *put += static_cast<size_t>(r);
    }
    *position += static_cast<int64_t>(*put);
    return status;
  }

  IoStatus SyncData(FileHandle f) override {
    if (!positions_.Has(f)) return NotOpen();
    while (::fdatasync(f) != 0) {
      if (errno == EINTR) continue;
      // A file system that cannot sync (a pipe, some network mounts) has
      // nothing more to give; the data is as durable as it gets there.
      if (errno == EINVAL || errno == EROFS) return IoStatus::Ok();
      return IoStatus::Error(ERR_DISK_WRITE, std::strerror(errno));
    }
    return IoStatus::Ok();
  }

  IoStatus Close(FileHandle f) override {
    // Unknown handles are refused without a system call, so a stray number
    // can never close the terminal's descriptors.
    if (!positions_.Close(f)) return NotOpen();
    // Linux releases the descriptor even when close reports EINTR.
    if (::close(f) != 0 && errno != EINTR) return HostError(errno, HostOp::kClose);
    return IoStatus::Ok();
  }

  bool TryLockRange(FileHandle f, int64_t offset, int64_t length) override {
    return SetLock(f, F_WRLCK, offset, length);
  }
  bool UnlockRange(FileHandle f, int64_t offset, int64_t length) override {
    return SetLock(f, F_UNLCK, offset, length);
  }

  IoStatus HoldFileLock(const std::string& path, bool exclusive, HeldFileLock* lock, bool* busy) override {
    *lock = HeldFileLock{};
    *busy = false;
    // A holder that removes the empty file it made can do so between this
    // open and this lock: the lock then stands on a file no longer at the
    // path, and is taken again on the one there now.
    for (int attempt = 0; attempt < 16; ++attempt) {
      bool made = false;
      int fd = ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) {
        if (!exclusive) return IoStatus::Ok();
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        made = fd >= 0;
      }
      if (fd < 0) {
        int err = errno;
        return HostError(err, HostOp::kOpen, err == ENOENT && ParentMissing(path));
      }
      // The whole file, however far it grows (a length of 0).
      struct flock fl{};
      fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
      fl.l_whence = SEEK_SET;
      if (!SetFileLock(fd, &fl)) {
        int err = errno;
        ::close(fd);
        if (err == EAGAIN || err == EACCES) {
          *busy = true;
          return IoStatus::Ok();
        }
        return HostError(err, HostOp::kOpen);
      }
      struct stat held{}, there{};
      if (::fstat(fd, &held) != 0) {
        int err = errno;
        ::close(fd);
        return HostError(err, HostOp::kSize);
      }
      if (::stat(path.c_str(), &there) == 0 && held.st_dev == there.st_dev && held.st_ino == there.st_ino) {
        lock->made = made;
        return Adopt(fd, &lock->handle);
      }
      ::close(fd);
    }
    *busy = true;  // made and removed again every time: another run is at work
    return IoStatus::Ok();
  }

  IoStatus ReleaseFileLock(const std::string& path, HeldFileLock* lock, bool removeMade) override {
    if (lock->handle == NO_FILE) return IoStatus::Ok();
    const HeldFileLock held = *lock;
    *lock = HeldFileLock{};
    IoStatus s;
    // Removed while the lock still keeps every other run away.
    if (held.made && removeMade && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
      s = HostError(errno, HostOp::kClose);
    }
    IoStatus closed = Close(held.handle);
    return s.ok() ? closed : s;
  }

  EntryKind Stat(const std::string& path) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return EntryKind::kMissing;
    if (S_ISREG(st.st_mode)) return EntryKind::kFile;
    if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
    return EntryKind::kOther;
  }

  bool ListDirectory(const std::string& dir, std::vector<std::string>* names) override {
    names->clear();
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    while (struct dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names->push_back(std::move(name));
    }
    ::closedir(d);
    return true;
  }

  std::optional<std::string> GetEnv(const std::string& name) override {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  }

  std::string ExecutablePath() override {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
  }

  std::string CurrentDirectory() override {
    char buf[PATH_MAX];
    if (::getcwd(buf, sizeof buf) == nullptr) return {};
    return buf;
  }

  LocalDateTime LocalNow() override {
    // KORA_NOW, read once: every reading of one run gives the same moment.
    if (!clockOverride_) clockOverride_ = ReadClockOverride(*this);
    if (clockOverride_->set) {
      // The program entry refuses a bad value before any board file is
      // opened; should a reading come first all the same, the run ends here
      // rather than go on by the host clock.
      if (!clockOverride_->valid) {
        std::fputs(CLOCK_OVERRIDE_PROBLEM, stderr);
        throw RunEnd{1};
      }
      return clockOverride_->at;
    }
    return HostClock();
  }

  LocalDateTime HostClock() override {
    time_t t = ::time(nullptr);
    struct tm tm{};
    ::localtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  }

  uint64_t MonotonicMillis() override {
    struct timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  }

  void SleepMillis(unsigned ms) override {
    struct timespec want{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    struct timespec left{};
    while (::nanosleep(&want, &left) != 0 && errno == EINTR) want = left;
  }

 private:
  IoStatus Adopt(int fd, FileHandle* out) {
    positions_.Open(fd);
    *out = fd;
    return IoStatus::Ok();
  }

  // Exclusive and never waiting. Open-file-description locks where the kernel
  // has them (they belong to the open file, not the process), else classic
  // process locks; both conflict with other programs' fcntl locks on the bytes.
  bool SetLock(FileHandle f, short type, int64_t offset, int64_t length) {
    // fcntl takes a length of 0 as "to the end of the file": never ask for that.
    if (!positions_.Has(f) || offset < 0 || length <= 0) return false;
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = length;
#ifdef F_OFD_SETLK
    if (!classicLocksOnly_) {
      if (::fcntl(f, F_OFD_SETLK, &fl) == 0) return true;
      if (errno != EINVAL) return false;
      classicLocksOnly_ = true;  // a kernel without open-file-description locks
      fl.l_pid = 0;
    }
#endif
    return ::fcntl(f, F_SETLK, &fl) == 0;
  }

  // A lock of the open file description: it is not dropped when the program
  // closes another descriptor of the same file (the journal is opened and
  // closed during the run), and it keeps out this process's other opens too.
  // A kernel without such locks gets a classic process lock.
  bool SetFileLock(int fd, struct flock* fl) {
#ifdef F_OFD_SETLK
    if (::fcntl(fd, F_OFD_SETLK, fl) == 0) return true;
    if (errno != EINVAL) return false;
    fl->l_pid = 0;
#endif
    return ::fcntl(fd, F_SETLK, fl) == 0;
  }

  Positions positions_;
  bool classicLocksOnly_ = false;
  std::optional<ClockOverride> clockOverride_;
};

}  // namespace

Env& DefaultEnv() {
  static PosixEnv env;
  return env;
}

}  // namespace kora
