/* A test-only layer between kora and the C library, loaded with LD_PRELOAD.
 *
 * It watches the file calls on paths below $KORA_FAULT_DIR and numbers them
 * 1, 2, ... in the order they are made: open (an existing file), create (open
 * with O_CREAT), size (fstat, lseek to the end), read (pread/read), write
 * (pwrite/write) and close. Lock calls (fcntl F_SETLK/F_OFD_SETLK) are logged but not numbered.
 *
 *   KORA_FAULT_LOG     file to append one line per call to:
 *                      "<n> <op> <path below the dir> <offset> <length> <result> [<hex of bytes written>]"
 *                      result is the call's return value, or -errno
 *   KORA_FAULT_AT      the number of the call to act on (none when unset)
 *   KORA_FAULT_ACTION  what to do at that call:
 *                      "fail"   (default) fail it with errno $KORA_FAULT_ERRNO;
 *                               errno 0 on a write means a short write: half the
 *                               bytes go to the file, and every later write of
 *                               that file fails with ENOSPC
 *                      "sigint" raise SIGINT, then make the call
 *                      "signal" raise signal $KORA_FAULT_SIGNAL (default SIGTERM),
 *                               then make the call, should the process live on
 *                      "resize" before the call, cut $KORA_FAULT_TARGET to
 *                               $KORA_FAULT_SIZE bytes, or append the bytes of
 *                               the file $KORA_FAULT_APPEND to it
 *   KORA_FAULT_DELAY_US sleep this long before every numbered call
 *
 * The program seeks only to learn a file's size (every transfer names its
 * offset), so a failing position shows up as the transfer that follows it.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FD 1024

static char* tracked[MAX_FD];   /* path below the dir, per open board fd */
static char diskFull[MAX_FD];   /* after a short write */
static long calls;
static int logFd = -2;

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static const char* env(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : NULL;
}

static char cwdPath[8192];

static const char* below(const char* path) {
  const char* dir = env("KORA_FAULT_DIR");
  if (path && path[0] != '/' && getcwd(cwdPath, sizeof cwdPath - 1)) {
    size_t used = strlen(cwdPath);
    snprintf(cwdPath + used, sizeof cwdPath - used, "/%s", path);
    path = cwdPath;
  }
  size_t n = dir ? strlen(dir) : 0;
  if (!dir || !path || strncmp(path, dir, n) != 0 || (path[n] != '/' && path[n] != 0)) return NULL;
  return path[n] == '/' ? path + n + 1 : path + n;
}

static void logLine(long n, const char* op, const char* path, long long offset, size_t len, long result,
                    const void* data, size_t dataLen) {
  if (logFd == -2) {
    const char* p = env("KORA_FAULT_LOG");
    logFd = p ? REAL(open)(p, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
  }
  if (logFd < 0) return;
  size_t cap = 256 + strlen(path) + 2 * dataLen;
  char* line = malloc(cap);
  if (!line) return;
  int k = snprintf(line, cap, "%ld %s %s %lld %zu %ld", n, op, path, offset, len, result);
  if (data) {
    line[k++] = ' ';
    for (size_t i = 0; i < dataLen; ++i) k += sprintf(line + k, "%02x", ((const unsigned char*)data)[i]);
  }
  line[k++] = '\n';
  for (int done = 0; done < k;) {
    ssize_t w = REAL(write)(logFd, line + done, (size_t)(k - done));
    if (w <= 0) break;
    done += (int)w;
  }
  free(line);
}

static void resize(void) {
  const char* target = env("KORA_FAULT_TARGET");
  if (!target) return;
  const char* grow = env("KORA_FAULT_APPEND");
  if (grow) {
    int in = REAL(open)(grow, O_RDONLY), out = REAL(open)(target, O_WRONLY | O_APPEND);
    char buf[4096];
    ssize_t r;
    while (in >= 0 && out >= 0 && (r = REAL(read)(in, buf, sizeof buf)) > 0) REAL(write)(out, buf, (size_t)r);
    if (in >= 0) REAL(close)(in);
    if (out >= 0) REAL(close)(out);
  } else if (env("KORA_FAULT_SIZE")) {
    if (truncate(target, atoll(env("KORA_FAULT_SIZE"))) != 0) perror("fail_shim: truncate");
  }
}

/* Numbers a call; returns the errno to fail it with, or 0 to make it. *shortWrite is set for errno 0 on a write. */
static int next(int* shortWrite) {
  long n = ++calls;
  const char* delay = env("KORA_FAULT_DELAY_US");
  if (delay) usleep((useconds_t)atol(delay));
  const char* at = env("KORA_FAULT_AT");
  if (!at || atol(at) != n) return 0;
  const char* action = env("KORA_FAULT_ACTION");
  if (action && strcmp(action, "sigint") == 0) {
    raise(SIGINT);
    return 0;
  }
  if (action && strcmp(action, "signal") == 0) {
    raise(env("KORA_FAULT_SIGNAL") ? atoi(env("KORA_FAULT_SIGNAL")) : SIGTERM);
    return 0;
  }
  if (action && strcmp(action, "resize") == 0) {
    resize();
    return 0;
  }
  int e = env("KORA_FAULT_ERRNO") ? atoi(env("KORA_FAULT_ERRNO")) : EIO;
  if (e == 0 && shortWrite) *shortWrite = 1;
  return e == 0 ? (shortWrite ? 0 : EIO) : e;
}

static const char* at(int fd) { return fd >= 0 && fd < MAX_FD ? tracked[fd] : NULL; }

static int openCommon(int dirFd, const char* path, int flags, mode_t mode, int useAt) {
  const char* rel = dirFd == AT_FDCWD || path[0] == '/' ? below(path) : NULL;
  if (!rel) return useAt ? REAL(openat)(dirFd, path, flags, mode) : REAL(open)(path, flags, mode);
  const char* op = (flags & O_CREAT) ? "create" : "open";
  long n = calls + 1;
  int e = next(NULL);
  if (e) {
    logLine(n, op, rel, 0, 0, -e, NULL, 0);
    errno = e;
    return -1;
  }
  int fd = useAt ? REAL(openat)(dirFd, path, flags, mode) : REAL(open)(path, flags, mode);
  int saved = errno;
  logLine(n, op, rel, 0, 0, fd < 0 ? -saved : fd, NULL, 0);
  if (fd >= 0 && fd < MAX_FD) {
    free(tracked[fd]);
    tracked[fd] = strdup(rel);
    diskFull[fd] = 0;
  }
  errno = saved;
  return fd;
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return openCommon(AT_FDCWD, path, flags, mode, 0);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return openCommon(AT_FDCWD, path, flags, mode, 0);
}

int openat(int dirFd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  return openCommon(dirFd, path, flags, mode, 1);
}

int creat(const char* path, mode_t mode) { return openCommon(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, 0); }

int fstat(int fd, struct stat* st) {
  const char* rel = at(fd);
  if (!rel) return REAL(fstat)(fd, st);
  long n = calls + 1;
  int e = next(NULL);
  int r = e ? -1 : REAL(fstat)(fd, st);
  int saved = e ? e : errno;
  logLine(n, "size", rel, 0, 0, r < 0 ? -saved : (long)st->st_size, NULL, 0);
  errno = saved;
  return r;
}

static off_t seekCommon(int fd, off_t offset, int whence, int wide) {
  const char* rel = at(fd);
  if (!rel || whence != SEEK_END || offset != 0) {
    return wide ? (off_t)REAL(lseek64)(fd, offset, whence) : REAL(lseek)(fd, offset, whence);
  }
  long n = calls + 1;
  int e = next(NULL);
  off_t r = e ? -1 : (wide ? (off_t)REAL(lseek64)(fd, offset, whence) : REAL(lseek)(fd, offset, whence));
  int saved = e ? e : errno;
  logLine(n, "size", rel, 0, 0, r < 0 ? -saved : (long)r, NULL, 0);
  errno = saved;
  return r;
}

off_t lseek(int fd, off_t offset, int whence) { return seekCommon(fd, offset, whence, 0); }
off64_t lseek64(int fd, off64_t offset, int whence) { return seekCommon(fd, offset, whence, 1); }

static ssize_t transfer(int fd, void* buf, size_t len, off_t offset, int positioned, int writing) {
  const char* rel = at(fd);
  if (!rel) {
    if (writing) return positioned ? REAL(pwrite)(fd, buf, len, offset) : REAL(write)(fd, buf, len);
    return positioned ? REAL(pread)(fd, buf, len, offset) : REAL(read)(fd, buf, len);
  }
  long long where = positioned ? (long long)offset : (long long)REAL(lseek)(fd, 0, SEEK_CUR);
  long n = calls + 1;
  int shortWrite = 0;
  int e = next(writing ? &shortWrite : NULL);
  if (!e && writing && diskFull[fd]) e = ENOSPC;
  if (e) {
    logLine(n, writing ? "write" : "read", rel, where, len, -e, NULL, 0);
    errno = e;
    return -1;
  }
  size_t want = shortWrite ? len / 2 : len;
  ssize_t r;
  if (writing) {
    r = positioned ? REAL(pwrite)(fd, buf, want, offset) : REAL(write)(fd, buf, want);
    if (shortWrite) diskFull[fd] = 1;
  } else {
    r = positioned ? REAL(pread)(fd, buf, want, offset) : REAL(read)(fd, buf, want);
  }
  int saved = errno;
  logLine(n, writing ? "write" : "read", rel, where, len, r < 0 ? -saved : r, writing && r > 0 ? buf : NULL,
          writing && r > 0 ? (size_t)r : 0);
  errno = saved;
  return r;
}

ssize_t pread(int fd, void* buf, size_t len, off_t offset) { return transfer(fd, buf, len, offset, 1, 0); }
ssize_t pread64(int fd, void* buf, size_t len, off_t offset) { return transfer(fd, buf, len, offset, 1, 0); }
ssize_t read(int fd, void* buf, size_t len) { return transfer(fd, buf, len, 0, 0, 0); }
ssize_t pwrite(int fd, const void* buf, size_t len, off_t offset) {
  return transfer(fd, (void*)buf, len, offset, 1, 1);
}
ssize_t pwrite64(int fd, const void* buf, size_t len, off_t offset) {
  return transfer(fd, (void*)buf, len, offset, 1, 1);
}
ssize_t write(int fd, const void* buf, size_t len) { return transfer(fd, (void*)buf, len, 0, 0, 1); }

int close(int fd) {
  const char* rel = at(fd);
  if (!rel) return REAL(close)(fd);
  long n = calls + 1;
  int e = next(NULL);
  /* A failing close still releases the descriptor, as Linux does. */
  int r = REAL(close)(fd);
  int saved = e ? e : errno;
  if (e) r = -1;
  logLine(n, "close", rel, 0, 0, r < 0 ? -saved : r, NULL, 0);
  free(tracked[fd]);
  tracked[fd] = NULL;
  errno = saved;
  return r;
}

static int fcntlCommon(int fd, int cmd, void* arg, int wide) {
  int r = wide ? REAL(fcntl64)(fd, cmd, arg) : REAL(fcntl)(fd, cmd, arg);
  const char* rel = at(fd);
  if (rel && (cmd == F_SETLK || cmd == F_OFD_SETLK) && arg) {
    int saved = errno;
    const struct flock* fl = arg;
    logLine(0, fl->l_type == F_UNLCK ? "unlock" : "lock", rel, (long long)fl->l_start, (size_t)fl->l_len,
            r < 0 ? -saved : r, NULL, 0);
    errno = saved;
  }
  return r;
}

int fcntl(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fcntlCommon(fd, cmd, arg, 0);
}

int fcntl64(int fd, int cmd, ...) {
  va_list ap;
  va_start(ap, cmd);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fcntlCommon(fd, cmd, arg, 1);
}
