// The compaction of a whole store image, written out step by step as the file format states it
// and apart from the store's code (its own byte coding, its own order and heap sort), so that a
// test can hold the store's faster paths to it and a fault on either side shows. Slow on
// purpose: every block is copied, every entry sorted and every kept block written back.
#pragma once

#include <cstdint>
#include <vector>

namespace literal_compaction {

constexpr uint32_t kFreeId = 0xFFFFFFFFu;
constexpr uint32_t kStoreMagic = 0xFE348911u;

struct Entry {
  uint32_t id = kFreeId;
  uint32_t offset = 0;
  uint32_t length = 0;
};

inline uint32_t Load32(const std::vector<uint8_t>& bytes, uint64_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

inline void Store32(std::vector<uint8_t>& bytes, uint64_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// What one compaction met and did, so that a test can tell which kinds of store it covered.
struct Outcome {
  bool ok = false;  // false: the image has no readable header or chain (nothing was done)
  uint32_t entriesPerBlock = 0;
  uint64_t blocks = 0;  // B
  uint64_t kept = 0;    // K
  uint64_t merges = 0;  // free extents merged into the run before them
  bool trimmed = false;
  // Blocks that lie in the file before the block ahead of them in the chain.
  uint64_t blocksOutOfFileOrder = 0;
  // Freed records of length 0: empty for the compaction, yet with an offset.
  uint64_t emptySlotsWithOffset = 0;
  // Neighbours after the sort that the order holds equal although their bytes differ: only the
  // heap sort's own steps put them where they are.
  uint64_t unequalTies = 0;
};

// a comes before b: ascending unsigned id; within one id an entry with an offset before one
// without, offsets ascending. The length plays no part. (Any entry type with id, offset and
// length.)
template <typename E>
bool ComesBefore(const E& a, const E& b) {
  if (a.id < b.id) return true;
  if (a.id > b.id) return false;
  return a.offset != 0 && (b.offset == 0 || a.offset < b.offset);
}

inline bool IsEmptySlot(const Entry& e) { return e.id == kFreeId && e.length == 0; }
inline bool IsFreeExtent(const Entry& e) { return e.id == kFreeId && e.length != 0; }

// The heap sort on positions 1..N (position k holds entries[k - 1]) with counters l and r and
// one held entry t. Unstable: equal entries end where these steps put them. (Any entry type with
// id, offset and length.)
template <typename E>
void HeapSort(std::vector<E>& entries) {
  const uint64_t n = entries.size();
  if (n < 2) return;
  auto at = [&entries](uint64_t position) -> E& { return entries[position - 1]; };
  uint64_t l = n / 2 + 1;
  uint64_t r = n;
  for (;;) {
    E t;
    // Step 1.
    if (l > 1) {
      l = l - 1;
      t = at(l);
    } else {
      t = at(r);
      at(r) = at(1);
      r = r - 1;
      if (r == 1) {
        at(1) = t;
        return;
      }
    }
    // Step 2.
    uint64_t i = l;
    uint64_t j = 2 * l;
    while (j <= r) {
      if (j < r && ComesBefore(at(j), at(j + 1))) j = j + 1;
      if (ComesBefore(t, at(j))) {
        at(i) = at(j);
        i = j;
        j = 2 * j;
      } else {
        break;
      }
    }
    // Step 3.
    at(i) = t;
  }
}

// The store image after one compaction of the store whose header lies at offset 0 of image.
inline std::vector<uint8_t> Compact(const std::vector<uint8_t>& image, Outcome* outcome = nullptr) {
  Outcome local;
  Outcome& out = outcome ? *outcome : local;
  out = Outcome{};
  if (image.size() < 16 || Load32(image, 4) != kStoreMagic) return image;
  const uint32_t E = Load32(image, 8);
  const uint32_t firstBlockOffset = Load32(image, 12);
  const uint64_t blockSize = static_cast<uint64_t>(E) * 12 + 4;
  if (E == 0 || blockSize > 0xFFFFFFFFu) return image;
  out.entriesPerBlock = E;

  // Step 2, load: block copies in chain order, each its next-block offset and its E entries;
  // entry number n is slot n mod E of copy n div E.
  std::vector<uint32_t> positions;
  std::vector<uint32_t> next;
  std::vector<Entry> entries;
  for (uint32_t at = firstBlockOffset;;) {
    if (static_cast<uint64_t>(at) + blockSize > image.size()) return image;
    if (positions.size() > image.size() / blockSize) return image;  // the chain loops
    positions.push_back(at);
    next.push_back(Load32(image, at));
    for (uint32_t slot = 0; slot < E; ++slot) {
      const uint64_t p = at + 4 + 12ull * slot;
      entries.push_back(Entry{Load32(image, p), Load32(image, p + 4), Load32(image, p + 8)});
    }
    if (next.back() == 0) break;
    at = next.back();
  }
  const uint64_t B = positions.size();
  const uint64_t N = B * E;
  out.blocks = B;
  for (uint64_t k = 1; k < B; ++k) out.blocksOutOfFileOrder += positions[k] < positions[k - 1];
  for (const Entry& e : entries) out.emptySlotsWithOffset += IsEmptySlot(e) && e.offset != 0;

  // Step 3, release: every slot of every copy in chain order, released ones too; the (E + 1)-th
  // empty slot counted releases block K - 1 into the slot being visited.
  uint64_t K = B;
  uint64_t counter = 0;
  for (uint64_t k = 0; k < B; ++k) {
    for (uint32_t slot = 0; slot < E; ++slot) {
      Entry& e = entries[k * E + slot];
      if (!IsEmptySlot(e)) continue;
      counter = counter + 1;
      if (counter != static_cast<uint64_t>(E) + 1) continue;
      K = K - 1;
      if (K == 0) return image;  // cannot happen: at most B - 1 releases
      e.offset = next[K - 1];
      e.length = static_cast<uint32_t>(blockSize);
      next[K - 1] = 0;
      counter = 0;
    }
  }
  out.kept = K;

  // Step 4, sort: whole entries move, the next-block offsets stay with their blocks.
  if (N >= 2) HeapSort(entries);
  for (uint64_t n = 1; n < N; ++n) {
    const Entry& a = entries[n - 1];
    const Entry& b = entries[n];
    if (!ComesBefore(a, b) && !ComesBefore(b, a) &&
        (a.id != b.id || a.offset != b.offset || a.length != b.length)) {
      ++out.unequalTies;
    }
  }

  // Step 5, merge: a free extent that begins where the current run ends joins it and becomes an
  // empty slot where it stands; any other free extent starts a run. Sums wrap at 32 bits.
  Entry* run = nullptr;
  for (Entry& e : entries) {
    if (!IsFreeExtent(e)) continue;
    if (run && static_cast<uint32_t>(run->offset + run->length) == e.offset) {
      run->length = run->length + e.length;
      e = Entry{};
      ++out.merges;
    } else {
      run = &e;
    }
  }

  // Step 6, trim: the last run, when it reaches the file's end, is cut off with it.
  std::vector<uint8_t> file = image;
  const uint32_t end = static_cast<uint32_t>(file.size());
  if (run && static_cast<uint32_t>(run->offset + run->length) >= end) {
    file.resize(run->offset);
    run->offset = 0;
    run->length = 0;
    out.trimmed = true;
  }

  // Step 7, write back blocks 0..K - 1 at the positions the chain gave them.
  uint64_t o = firstBlockOffset;
  for (uint64_t k = 0; k < K; ++k) {
    if (o + blockSize > file.size()) file.resize(o + blockSize, 0);
    Store32(file, o, next[k]);
    for (uint32_t slot = 0; slot < E; ++slot) {
      const Entry& e = entries[k * E + slot];
      const uint64_t p = o + 4 + 12ull * slot;
      Store32(file, p, e.id);
      Store32(file, p + 4, e.offset);
      Store32(file, p + 8, e.length);
    }
    o = next[k];
  }
  out.ok = true;
  return file;
}

// The image after freeing the first record of id in chain order (its id becomes FreeId, its
// offset and length stay), as a deletion does before the compaction it may start. Unchanged when
// the chain holds no record of id.
inline std::vector<uint8_t> FreeRecord(const std::vector<uint8_t>& image, uint32_t id) {
  std::vector<uint8_t> file = image;
  if (file.size() < 16) return file;
  const uint32_t E = Load32(file, 8);
  const uint64_t blockSize = static_cast<uint64_t>(E) * 12 + 4;
  uint64_t steps = 0;
  for (uint32_t at = Load32(file, 12); at != 0 && at + blockSize <= file.size();
       at = Load32(file, at)) {
    if (++steps > file.size() / blockSize) break;
    for (uint32_t slot = 0; slot < E; ++slot) {
      const uint64_t p = at + 4 + 12ull * slot;
      if (Load32(file, p) == id && Load32(file, p + 4) != 0) {
        Store32(file, p, kFreeId);
        return file;
      }
    }
  }
  return file;
}

}  // namespace literal_compaction
