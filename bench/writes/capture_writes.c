/* Loaded with LD_PRELOAD into one benchmark run of kora: records every write
 * into a file below $KORA_CAPTURE_DIR, in the order the run makes them, so
 * that replay_writes.c can make exactly those writes again without kora.
 *
 *   $KORA_CAPTURE_OUT.paths  one line per opened file: "<id> <path below the dir>"
 *   $KORA_CAPTURE_OUT        one 16-byte record per write: u32 id, u32 length,
 *                            u64 offset (host byte order)
 *
 * Only what was written where is kept, not the bytes: the replay takes them
 * from the board as the run left it. Records are buffered and go out when the
 * buffer is full and when the process ends. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#define MAX_FD 4096
#define BUFFERED 65536

struct Record {
  uint32_t id, length;
  uint64_t offset;
};

static int32_t idOf[MAX_FD]; /* 0: not tracked, else id + 1 */
static uint32_t nextId;
static struct Record buffer[BUFFERED];
static size_t used;
static int outFd = -2, pathsFd = -2;

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static const char* below(const char* path) {
  static char full[8192];
  const char* dir = getenv("KORA_CAPTURE_DIR");
  if (!dir || !*dir || !path) return NULL;
  if (path[0] != '/') {
    if (!getcwd(full, sizeof full - 1)) return NULL;
    size_t n = strlen(full);
    snprintf(full + n, sizeof full - n, "/%s", path);
    path = full;
  }
  size_t n = strlen(dir);
  if (strncmp(path, dir, n) != 0 || path[n] != '/') return NULL;
  return path + n + 1;
}

static int openOut(const char* suffix) {
  const char* out = getenv("KORA_CAPTURE_OUT");
  if (!out) return -1;
  char name[8192];
  snprintf(name, sizeof name, "%s%s", out, suffix);
  return REAL(open)(name, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

static void writeAll(int fd, const void* p, size_t n) {
  const char* c = p;
  while (n > 0) {
    ssize_t w = REAL(write)(fd, c, n);
    if (w <= 0) return;
    c += w;
    n -= (size_t)w;
  }
}

static void flushRecords(void) {
  if (outFd == -2) outFd = openOut("");
  if (outFd >= 0 && used > 0) writeAll(outFd, buffer, used * sizeof buffer[0]);
  used = 0;
}

__attribute__((destructor)) static void atEnd(void) { flushRecords(); }

static void track(int fd, const char* path) {
  if (fd < 0 || fd >= MAX_FD) return;
  const char* rel = below(path);
  idOf[fd] = 0;
  if (!rel) return;
  if (pathsFd == -2) pathsFd = openOut(".paths");
  if (pathsFd < 0) return;
  char line[8300];
  int k = snprintf(line, sizeof line, "%u %s\n", nextId, rel);
  writeAll(pathsFd, line, (size_t)k);
  idOf[fd] = (int32_t)++nextId;
}

static void note(int fd, size_t length, off_t offset) {
  if (fd < 0 || fd >= MAX_FD || idOf[fd] == 0) return;
  if (used == BUFFERED) flushRecords();
  buffer[used++] = (struct Record){(uint32_t)(idOf[fd] - 1), (uint32_t)length, (uint64_t)offset};
}

static mode_t modeOf(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0; }

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeOf(flags, ap);
  va_end(ap);
  int fd = REAL(open)(path, flags, mode);
  track(fd, path);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeOf(flags, ap);
  va_end(ap);
  int fd = REAL(open64)(path, flags, mode);
  track(fd, path);
  return fd;
}

int openat(int dirFd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = modeOf(flags, ap);
  va_end(ap);
  int fd = REAL(openat)(dirFd, path, flags, mode);
  if (dirFd == AT_FDCWD || path[0] == '/') track(fd, path);
  return fd;
}

int close(int fd) {
  if (fd >= 0 && fd < MAX_FD) idOf[fd] = 0;
  return REAL(close)(fd);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  ssize_t r = REAL(pwrite)(fd, buf, n, offset);
  if (r > 0) note(fd, (size_t)r, offset);
  return r;
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
  ssize_t r = REAL(pwrite64)(fd, buf, n, offset);
  if (r > 0) note(fd, (size_t)r, offset);
  return r;
}

ssize_t write(int fd, const void* buf, size_t n) {
  off_t at = (fd >= 0 && fd < MAX_FD && idOf[fd]) ? REAL(lseek)(fd, 0, SEEK_CUR) : 0;
  ssize_t r = REAL(write)(fd, buf, n);
  if (r > 0) note(fd, (size_t)r, at);
  return r;
}
