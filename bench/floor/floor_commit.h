/* What both floors do alike: read a file whole through a mapping, write whole, and bracket a
 * change with the tool's journal steps on POSIX (a journal under a temporary name, flushed,
 * linked to its name, the directory flushed; after the store's flush, its header zeroed, flushed,
 * its name removed). A header of static functions, so that each floor stays one static program. */
#pragma once
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { JournalHeaderBytes = 24 };

static int fail(const char* what) {
  perror(what);
  return 1;
}

static uint32_t load_u32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

struct mapped {
  const uint8_t* bytes;
  off_t size;
};

/* The file mapped whole, every byte looked at once; adding them into sum keeps the reading from
 * being left out. */
static int map_whole(int fd, struct mapped* file, uint64_t* sum) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  file->size = info.st_size;
  file->bytes = NULL;
  if (info.st_size == 0) return 0;
  const uint64_t* words = mmap(NULL, info.st_size, PROT_READ, MAP_SHARED, fd, 0);
  if (words == MAP_FAILED) return -1;
  for (off_t i = 0; i < info.st_size / 8; ++i) *sum += words[i];
  file->bytes = (const uint8_t*)words;
  return 0;
}

static int write_all(int fd, const uint8_t* bytes, size_t n, off_t at) {
  while (n > 0) {
    ssize_t done = pwrite(fd, bytes, n, at);
    if (done <= 0) return -1;
    bytes += done;
    n -= (size_t)done;
    at += done;
  }
  return 0;
}

struct journal {
  int fd;
  char name[4096];
  char temporary[4200];
};

/* Creates the journal of the store at path under its temporary name; -1 on failure. */
static int open_journal(struct journal* j, const char* path) {
  snprintf(j->name, sizeof j->name, "%s-journal", path);
  snprintf(j->temporary, sizeof j->temporary, "%s.new-%d-1", j->name, (int)getpid());
  j->fd = open(j->temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
  return j->fd < 0 ? -1 : 0;
}

/* The journal, written, flushed and given its name: from here on the store may change. */
static int publish_journal(struct journal* j) {
  if (fdatasync(j->fd) != 0) return fail("journal write");
  if (link(j->temporary, j->name) != 0 || unlink(j->temporary) != 0) return fail("journal name");
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return fail("directory");
  close(dir);
  return 0;
}

/* After the store's flush: the journal's header zeroed and flushed, its name removed. */
static int retire_journal(struct journal* j) {
  uint8_t zeros[JournalHeaderBytes] = {0};
  if (write_all(j->fd, zeros, sizeof zeros, 0) != 0 || fdatasync(j->fd) != 0)
    return fail("journal retire");
  close(j->fd);
  if (unlink(j->name) != 0) return fail("journal removal");
  return 0;
}
