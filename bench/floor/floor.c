/* The floor of a single-entry command, for the benchmark: the least any program can do for it on
 * this store format. It reads every byte of the store once, through a mapping of the file (the
 * cheapest one pass here), and when the command changes the store it commits the way the tool
 * does on POSIX, with the same four flushes: a small journal written under a temporary name and
 * flushed, linked to its name, the directory flushed; one small write to the store, flushed; the
 * journal's header zeroed, flushed; its name removed. It finds nothing and changes no entry: the
 * store's bytes after it are not the tool's.
 * Usage: floor STORE CHANGES   (CHANGES: 1 when the command changes the store, else 0) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { JournalBytes = 24 + 8 + 244, StoreBytes = 244 };

static int fail(const char* what) {
  perror(what);
  return 1;
}

/* Every byte of the store looked at once; the sum keeps the reading from being left out. */
static int read_once(int fd, uint64_t* sum, off_t* size) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  *size = info.st_size;
  if (info.st_size == 0) return 0;
  const uint64_t* words = mmap(NULL, info.st_size, PROT_READ, MAP_SHARED, fd, 0);
  if (words == MAP_FAILED) return -1;
  uint64_t total = 0;
  for (off_t i = 0; i < info.st_size / 8; ++i) total += words[i];
  munmap((void*)words, info.st_size);
  *sum = total;
  return 0;
}

static int commit(int store, const char* path, off_t size) {
  char journal[4096], temporary[4200];
  snprintf(journal, sizeof journal, "%s-journal", path);
  snprintf(temporary, sizeof temporary, "%s.new-%d-1", journal, (int)getpid());
  uint8_t bytes[JournalBytes];
  memset(bytes, 0x5A, sizeof bytes);
  int j = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (j < 0) return fail("journal");
  if (pwrite(j, bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes || fdatasync(j) != 0)
    return fail("journal write");
  if (link(temporary, journal) != 0 || unlink(temporary) != 0) return fail("journal name");
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return fail("directory");
  close(dir);
  if (pwrite(store, bytes, StoreBytes, size) != StoreBytes || fdatasync(store) != 0)
    return fail("store write");
  uint8_t zeros[24] = {0};
  if (pwrite(j, zeros, sizeof zeros, 0) != (ssize_t)sizeof zeros || fdatasync(j) != 0)
    return fail("journal retire");
  close(j);
  if (unlink(journal) != 0) return fail("journal removal");
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: floor STORE CHANGES\n", stderr);
    return 2;
  }
  const int changes = strcmp(argv[2], "1") == 0;
  int fd = open(argv[1], changes ? O_RDWR : O_RDONLY);
  if (fd < 0) return fail(argv[1]);
  uint64_t sum = 0;
  off_t size = 0;
  if (read_once(fd, &sum, &size) != 0) return fail("read");
  if (changes && commit(fd, argv[1], size) != 0) return 1;
  close(fd);
  /* Nothing is printed: the sum only has to be used. */
  return sum == 1 ? 3 : 0;
}
