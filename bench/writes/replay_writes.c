/* Makes again, into a fresh copy of the board, exactly the writes one kora run
 * made (captured by capture_writes.c): the same files, offsets and lengths,
 * in the same order, one pwrite each. The bytes come from the board as that
 * run left it, so the copy ends as the run's board did.
 *
 *   replay_writes [--mapped] CAPTURE TARGET_ROOT RESULT_ROOT
 *
 * Prints "<seconds> <writes> <files> <skipped>": the time of opening the
 * files, the writes and the closes (the bytes are gathered before the clock
 * starts); writes into files the board did not have (the run's journal) are
 * skipped and counted. With --mapped each file is mapped (MAP_SHARED) and
 * the writes are copies into the mapping, a write past the file's end a
 * pwrite: what a design without write calls would cost. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct Record {
  uint32_t id, length;
  uint64_t offset;
};

static void* readWhole(const char* path, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    perror(path);
    exit(2);
  }
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fseek(f, 0, SEEK_SET);
  void* p = malloc(n > 0 ? (size_t)n : 1);
  if (n > 0 && fread(p, 1, (size_t)n, f) != (size_t)n) exit(2);
  fclose(f);
  *size = (size_t)n;
  return p;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  int mapped = argc > 1 && strcmp(argv[1], "--mapped") == 0;
  if (mapped) {
    ++argv;
    --argc;
  }
  if (argc != 4) {
    fprintf(stderr, "usage: replay_writes [--mapped] CAPTURE TARGET_ROOT RESULT_ROOT\n");
    return 2;
  }
  char name[8192];
  size_t bytes = 0;
  struct Record* records = readWhole(argv[1], &bytes);
  size_t count = bytes / sizeof *records;

  /* Path ids: several ids (one per open) may name one file; each file gets
   * one descriptor. */
  snprintf(name, sizeof name, "%s.paths", argv[1]);
  FILE* paths = fopen(name, "r");
  if (!paths) {
    perror(name);
    return 2;
  }
  size_t ids = 0, capIds = 1024, files = 0;
  int* fileOf = malloc(capIds * sizeof *fileOf);
  char** fileName = malloc(capIds * sizeof *fileName);
  unsigned id;
  char rel[8192];
  while (fscanf(paths, "%u %8191[^\n]\n", &id, rel) == 2) {
    if (id >= capIds) {
      capIds = 2 * id + 2;
      fileOf = realloc(fileOf, capIds * sizeof *fileOf);
      fileName = realloc(fileName, capIds * sizeof *fileName);
    }
    size_t f = 0;
    while (f < files && strcmp(fileName[f], rel) != 0) ++f;
    if (f == files) fileName[files++] = strdup(rel);
    fileOf[id] = (int)f;
    if (id + 1 > ids) ids = id + 1;
  }
  fclose(paths);

  /* The bytes of every write, from the run's board; files it lacks are skipped. */
  const uint8_t** result = calloc(files, sizeof *result);
  size_t* resultSize = calloc(files, sizeof *resultSize);
  char* onBoard = calloc(files, 1);
  for (size_t f = 0; f < files; ++f) {
    snprintf(name, sizeof name, "%s/%s", argv[2], fileName[f]);
    onBoard[f] = access(name, F_OK) == 0;
    if (!onBoard[f]) continue;
    snprintf(name, sizeof name, "%s/%s", argv[3], fileName[f]);
    int fd = open(name, O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      perror(name);
      return 2;
    }
    resultSize[f] = (size_t)st.st_size;
    result[f] = st.st_size ? mmap(NULL, resultSize[f], PROT_READ, MAP_PRIVATE, fd, 0) : (const uint8_t*)"";
    close(fd);
  }
  size_t total = 0, skipped = 0;
  for (size_t i = 0; i < count; ++i) total += records[i].length;
  uint8_t* data = malloc(total ? total : 1);
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    const int f = records[i].id < ids ? fileOf[records[i].id] : -1;
    if (f < 0 || !onBoard[f]) {
      ++skipped;
      continue;
    }
    const uint64_t end = records[i].offset + records[i].length;
    if (end > resultSize[f]) {
      fprintf(stderr, "%s: a write reaches past the run's end of the file\n", fileName[f]);
      return 2;
    }
    memcpy(data + at, result[f] + records[i].offset, records[i].length);
    at += records[i].length;
  }

  int* fd = malloc(files * sizeof *fd);
  uint8_t** map = calloc(files, sizeof *map);
  size_t* mapSize = calloc(files, sizeof *mapSize);
  for (size_t f = 0; f < files; ++f) fd[f] = -1;
  size_t made = 0, opened = 0;
  const double start = now();
  at = 0;
  for (size_t i = 0; i < count; ++i) {
    const int f = records[i].id < ids ? fileOf[records[i].id] : -1;
    if (f < 0 || !onBoard[f]) continue;
    if (fd[f] < 0) {
      snprintf(name, sizeof name, "%s/%s", argv[2], fileName[f]);
      fd[f] = open(name, O_RDWR | O_CLOEXEC);
      if (fd[f] < 0) {
        perror(name);
        return 2;
      }
      ++opened;
      struct stat st;
      if (mapped && fstat(fd[f], &st) == 0 && st.st_size > 0) {
        mapSize[f] = (size_t)st.st_size;
        map[f] = mmap(NULL, mapSize[f], PROT_READ | PROT_WRITE, MAP_SHARED, fd[f], 0);
        if (map[f] == MAP_FAILED) map[f] = NULL;
      }
    }
    if (map[f] && records[i].offset + records[i].length <= mapSize[f]) {
      memcpy(map[f] + records[i].offset, data + at, records[i].length);
    } else if (pwrite(fd[f], data + at, records[i].length, (off_t)records[i].offset) !=
               (ssize_t)records[i].length) {
      perror(fileName[f]);
      return 2;
    }
    at += records[i].length;
    ++made;
  }
  for (size_t f = 0; f < files; ++f) {
    if (map[f]) munmap(map[f], mapSize[f]);
    if (fd[f] >= 0 && close(fd[f]) != 0) {
      perror(fileName[f]);
      return 2;
    }
  }
  const double seconds = now() - start;
  printf("%.6f %zu %zu %zu\n", seconds, made, opened, skipped);
  return 0;
}
