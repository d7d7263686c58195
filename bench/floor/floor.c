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
#include <stdlib.h>

#include "floor_commit.h"

enum { SpanHeadBytes = 8, BlockBytes = 244, FirstBlock = 16 };

/* The blocks of the chain, in chain order, as far as length bytes of them reach: where a command
 * rewrites the chain, these are the bytes it changes, each block where it lies in the file. */
static size_t chain_blocks(const uint8_t* bytes, off_t size, size_t length, uint32_t* at,
                           size_t most) {
  size_t n = 0;
  uint32_t block = size >= 16 ? load_u32(bytes + 12) : 0;
  while (block != 0 && (off_t)block + BlockBytes <= size && n < most &&
         (n + 1) * BlockBytes <= length + BlockBytes - 1) {
    at[n++] = block;
    block = load_u32(bytes + block);
  }
  return n;
}

/* The commit of a change of length bytes of the chain's blocks (one block at the file's end when
 * length is 0). */
static int commit(int store, const char* path, const uint8_t* bytes, off_t size, size_t length) {
  uint8_t head[JournalHeaderBytes + SpanHeadBytes + BlockBytes];
  memset(head, 0x5A, sizeof head);
  const size_t most = length / BlockBytes + 1;
  uint32_t* blocks = calloc(most, sizeof *blocks);
  if (!blocks) return fail("memory");
  const size_t n = length ? chain_blocks(bytes, size, length, blocks, most) : 0;
  struct journal j;
  if (open_journal(&j, path) != 0) return fail("journal");
  /* The journal: its header, then each block's original bytes behind a span head, as one write. */
  const size_t journalLength =
      length ? JournalHeaderBytes + n * (SpanHeadBytes + BlockBytes) : sizeof head;
  uint8_t* saved = malloc(journalLength);
  if (!saved) return fail("memory");
  memcpy(saved, head, length ? JournalHeaderBytes : sizeof head);
  for (size_t k = 0; k < n; ++k) {
    uint8_t* span = saved + JournalHeaderBytes + k * (SpanHeadBytes + BlockBytes);
    memset(span, 0x5A, SpanHeadBytes);
    memcpy(span + SpanHeadBytes, bytes + blocks[k], BlockBytes);
  }
  if (write_all(j.fd, saved, journalLength, 0) != 0) return fail("journal write");
  if (publish_journal(&j) != 0) return 1;
  if (length) {
    /* Each block written back where it lies, as it was. */
    for (size_t k = 0; k < n; ++k) {
      if (write_all(store,
                    saved + JournalHeaderBytes + k * (SpanHeadBytes + BlockBytes) + SpanHeadBytes,
                    BlockBytes, blocks[k]) != 0)
        return fail("store write");
    }
  } else if (write_all(store, head, BlockBytes, size) != 0) {
    return fail("store write");
  }
  free(saved);
  free(blocks);
  if (fdatasync(store) != 0) return fail("store flush");
  return retire_journal(&j);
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
  struct mapped store;
  uint64_t sum = 0;
  if (map_whole(fd, &store, &sum) != 0) return fail("read");
  if (changes && commit(fd, argv[1], store.bytes, store.size, (size_t)length) != 0) return 1;
  if (store.bytes) munmap((void*)store.bytes, store.size);
  close(fd);
  /* Nothing is printed: the sum only has to be used. */
  return sum == 1 ? 3 : 0;
}
