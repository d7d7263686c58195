/* The floor of a single-entry command, for the benchmark: the least any program can do for it on
 * this store format. It reads every byte of the store once, through a mapping of the file (the
 * cheapest one pass here), and when the command changes the store it commits the way the tool
 * does on POSIX, with the same four flushes: a small journal written under a temporary name and
 * flushed, linked to its name, the directory flushed; one small write to the store, flushed; the
 * journal's header zeroed, flushed; its name removed. It finds nothing and changes no entry: the
 * store's bytes after it are not the tool's.
 * With BYTES the commit writes that many bytes of the chain's blocks instead of one block, each
 * block where it lies in the file (the whole chain, for a command whose open compaction rewrites
 * it): the journal holds their original bytes, and they are written back as they were.
 * Usage: floor STORE CHANGES [BYTES]   (CHANGES: 1 when the command changes the store, else 0) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { HeaderBytes = 24, SpanHeadBytes = 8, BlockBytes = 244, FirstBlock = 16 };

static int fail(const char* what) {
  perror(what);
  return 1;
}

/* The whole store mapped, every byte of it looked at once; the sum keeps the reading from being
 * left out. */
static int read_once(int fd, const uint8_t** bytes, off_t* size, uint64_t* sum) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  *size = info.st_size;
  *bytes = NULL;
  if (info.st_size == 0) return 0;
  const uint64_t* words = mmap(NULL, info.st_size, PROT_READ, MAP_SHARED, fd, 0);
  if (words == MAP_FAILED) return -1;
  uint64_t total = 0;
  for (off_t i = 0; i < info.st_size / 8; ++i) total += words[i];
  *bytes = (const uint8_t*)words;
  *sum = total;
  return 0;
}

static uint32_t load32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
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

/* The blocks of the chain, in chain order, as far as length bytes of them reach: where a command
 * rewrites the chain, these are the bytes it changes, each block where it lies in the file. */
static size_t chain_blocks(const uint8_t* bytes, off_t size, size_t length, uint32_t* at,
                           size_t most) {
  size_t n = 0;
  uint32_t block = size >= 16 ? load32(bytes + 12) : 0;
  while (block != 0 && (off_t)block + BlockBytes <= size && n < most &&
         (n + 1) * BlockBytes <= length + BlockBytes - 1) {
    at[n++] = block;
    block = load32(bytes + block);
  }
  return n;
}

/* The commit of a change of length bytes of the chain's blocks (one block at the file's end when
 * length is 0). */
static int commit(int store, const char* path, const uint8_t* bytes, off_t size, size_t length) {
  char journal[4096], temporary[4200];
  snprintf(journal, sizeof journal, "%s-journal", path);
  snprintf(temporary, sizeof temporary, "%s.new-%d-1", journal, (int)getpid());
  uint8_t head[HeaderBytes + SpanHeadBytes + BlockBytes];
  memset(head, 0x5A, sizeof head);
  const size_t most = length / BlockBytes + 1;
  uint32_t* blocks = calloc(most, sizeof *blocks);
  if (!blocks) return fail("memory");
  const size_t n = length ? chain_blocks(bytes, size, length, blocks, most) : 0;
  int j = open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (j < 0) return fail("journal");
  /* The journal: its header, then each block's original bytes behind a span head, as one write. */
  const size_t journalLength = length ? HeaderBytes + n * (SpanHeadBytes + BlockBytes) : sizeof head;
  uint8_t* saved = malloc(journalLength);
  if (!saved) return fail("memory");
  memcpy(saved, head, length ? HeaderBytes : sizeof head);
  for (size_t k = 0; k < n; ++k) {
    uint8_t* span = saved + HeaderBytes + k * (SpanHeadBytes + BlockBytes);
    memset(span, 0x5A, SpanHeadBytes);
    memcpy(span + SpanHeadBytes, bytes + blocks[k], BlockBytes);
  }
  if (write_all(j, saved, journalLength, 0) != 0 || fdatasync(j) != 0)
    return fail("journal write");
  if (link(temporary, journal) != 0 || unlink(temporary) != 0) return fail("journal name");
  int dir = open(".", O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return fail("directory");
  close(dir);
  if (length) {
    /* Each block written back where it lies, as it was. */
    for (size_t k = 0; k < n; ++k) {
      if (write_all(store, saved + HeaderBytes + k * (SpanHeadBytes + BlockBytes) + SpanHeadBytes,
                    BlockBytes, blocks[k]) != 0)
        return fail("store write");
    }
  } else if (write_all(store, head, BlockBytes, size) != 0) {
    return fail("store write");
  }
  free(saved);
  free(blocks);
  if (fdatasync(store) != 0) return fail("store flush");
  uint8_t zeros[HeaderBytes] = {0};
  if (write_all(j, zeros, sizeof zeros, 0) != 0 || fdatasync(j) != 0) return fail("journal retire");
  close(j);
  if (unlink(journal) != 0) return fail("journal removal");
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fputs("usage: floor STORE CHANGES [BYTES]\n", stderr);
    return 2;
  }
  const int changes = strcmp(argv[2], "1") == 0;
  char* end = NULL;
  const unsigned long long length = argc == 4 ? strtoull(argv[3], &end, 10) : 0;
  if (argc == 4 && (*argv[3] == '\0' || *end != '\0' || length > 0xFFFFFFFFull)) {
    fputs("floor: BYTES is a byte count\n", stderr);
    return 2;
  }
  int fd = open(argv[1], changes ? O_RDWR : O_RDONLY);
  if (fd < 0) return fail(argv[1]);
  const uint8_t* bytes = NULL;
  off_t size = 0;
  uint64_t sum = 0;
  if (read_once(fd, &bytes, &size, &sum) != 0) return fail("read");
  if (changes && commit(fd, argv[1], bytes, size, (size_t)length) != 0) return 1;
  if (bytes) munmap((void*)bytes, size);
  close(fd);
  /* Nothing is printed: the sum only has to be used. */
  return sum == 1 ? 3 : 0;
}
