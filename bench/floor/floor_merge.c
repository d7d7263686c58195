/* The floor of MERGE, for the benchmark: the least any program can do for a merge on this store
 * format. It reads the store and the source whole, once, through mappings, and commits the
 * merge's changes the way the tool does on POSIX, with the same four flushes: a journal of the
 * original bytes of every changed page, written under a temporary name and flushed, linked to
 * its name, the directory flushed; the pages' new bytes written to the store and the store set
 * to its new size, flushed; the journal's header zeroed, flushed; its name removed. What to write
 * it does not work out: it takes it from a patch made beforehand by comparing a store with the
 * tool's merge of it, so its store ends byte for byte as the tool's did.
 *
 * Patch layout (32-bit little-endian numbers): "TVXP", the page size, the store's new size, the
 * number of pages N; N page numbers, ascending; then each page's new bytes (a whole page, or up
 * to the new size for the last).
 * Usage: floor-merge STORE SOURCE PATCH */
#define _GNU_SOURCE
#include <stdlib.h>

#include "floor_commit.h"

enum { PatchHeadBytes = 16, BufferBytes = 1 << 20 };
static const uint32_t PatchMagic = 0x50585654u; /* "TVXP" */

static void store_u32(uint8_t* p, uint32_t value) {
  p[0] = (uint8_t)value;
  p[1] = (uint8_t)(value >> 8);
  p[2] = (uint8_t)(value >> 16);
  p[3] = (uint8_t)(value >> 24);
}

/* Appends to a file through one buffer, so that many small spans cost few writes. */
struct appender {
  int fd;
  off_t at;
  size_t used;
  uint8_t* buffer;
};

static int flush_appender(struct appender* out) {
  if (write_all(out->fd, out->buffer, out->used, out->at) != 0) return -1;
  out->at += (off_t)out->used;
  out->used = 0;
  return 0;
}

static int append(struct appender* out, const uint8_t* bytes, size_t n) {
  if (out->used + n > BufferBytes) {
    if (flush_appender(out) != 0) return -1;
    if (n > BufferBytes) {
      if (write_all(out->fd, bytes, n, out->at) != 0) return -1;
      out->at += (off_t)n;
      return 0;
    }
  }
  memcpy(out->buffer + out->used, bytes, n);
  out->used += n;
  return 0;
}

/* A run of consecutive pages of the patch: [first, first + count). */
static uint32_t run_from(const uint8_t* numbers, uint32_t pages, uint32_t k) {
  uint32_t count = 1;
  while (k + count < pages &&
         load_u32(numbers + 4 * (k + count)) == load_u32(numbers + 4 * k) + count)
    ++count;
  return count;
}

static uint64_t page_bytes(uint32_t page, uint32_t page_size, uint64_t size, uint32_t count) {
  const uint64_t start = (uint64_t)page * page_size;
  const uint64_t end = start + (uint64_t)count * page_size;
  if (start >= size) return 0;
  return (end < size ? end : size) - start;
}

static int journal_originals(int j, const struct mapped* store, const uint8_t* numbers,
                             uint32_t pages, uint32_t page_size) {
  struct appender out = {j, 0, 0, malloc(BufferBytes)};
  if (!out.buffer) return -1;
  uint8_t head[JournalHeaderBytes];
  memset(head, 0x5A, sizeof head);
  int result = append(&out, head, sizeof head);
  for (uint32_t k = 0; result == 0 && k < pages;) {
    const uint32_t count = run_from(numbers, pages, k);
    const uint32_t page = load_u32(numbers + 4 * k);
    const uint64_t length = page_bytes(page, page_size, (uint64_t)store->size, count);
    if (length > 0) {
      uint8_t span[8];
      store_u32(span, page * page_size);
      store_u32(span + 4, (uint32_t)length);
      result = append(&out, span, sizeof span) != 0 ||
               append(&out, store->bytes + (uint64_t)page * page_size, (size_t)length) != 0;
    }
    k += count;
  }
  if (result == 0) result = flush_appender(&out);
  free(out.buffer);
  return result;
}

static int write_pages(int fd, const uint8_t* numbers, uint32_t pages, uint32_t page_size,
                       uint32_t new_size, const uint8_t* data) {
  for (uint32_t k = 0; k < pages;) {
    const uint32_t count = run_from(numbers, pages, k);
    const uint32_t page = load_u32(numbers + 4 * k);
    const uint64_t length = page_bytes(page, page_size, new_size, count);
    if (write_all(fd, data, (size_t)length, (off_t)page * page_size) != 0) return -1;
    data += length;
    k += count;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fputs("usage: floor-merge STORE SOURCE PATCH\n", stderr);
    return 2;
  }
  const int store_fd = open(argv[1], O_RDWR);
  const int source_fd = open(argv[2], O_RDONLY);
  const int patch_fd = open(argv[3], O_RDONLY);
  if (store_fd < 0 || source_fd < 0 || patch_fd < 0) return fail("open");
  uint64_t sum = 0;
  struct mapped store, source, patch;
  if (map_whole(store_fd, &store, &sum) != 0 || map_whole(source_fd, &source, &sum) != 0 ||
      map_whole(patch_fd, &patch, &sum) != 0)
    return fail("read");
  if (patch.size < PatchHeadBytes || load_u32(patch.bytes) != PatchMagic) {
    fputs("floor-merge: not a patch\n", stderr);
    return 2;
  }
  const uint32_t page_size = load_u32(patch.bytes + 4);
  const uint32_t new_size = load_u32(patch.bytes + 8);
  const uint32_t pages = load_u32(patch.bytes + 12);
  const uint8_t* numbers = patch.bytes + PatchHeadBytes;
  const uint8_t* data = numbers + 4 * (uint64_t)pages;

  struct journal j;
  if (open_journal(&j, argv[1]) != 0) return fail("journal");
  if (journal_originals(j.fd, &store, numbers, pages, page_size) != 0) return fail("journal write");
  if (publish_journal(&j) != 0) return 1;

  const off_t old_size = store.size;
  if (store.bytes) munmap((void*)store.bytes, store.size);
  if (write_pages(store_fd, numbers, pages, page_size, new_size, data) != 0)
    return fail("store write");
  if ((off_t)new_size < old_size && ftruncate(store_fd, new_size) != 0) return fail("store size");
  if (fdatasync(store_fd) != 0) return fail("store flush");
  if (retire_journal(&j) != 0) return 1;
  close(store_fd);
  close(source_fd);
  close(patch_fd);
  /* Nothing is printed: the sum only has to be used. */
  return sum == 1 ? 3 : 0;
}
