// The check through reads against the store's check of the whole image: on sound stores and on
// every kind of damage, large blocks read in several pieces among them, both find the same
// problems in the same order with the same words, and the same counts and records.
#include "inspect/store_file_verifier.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/store/store_test_util.h"
#include "tests/support/faulty_env.h"

namespace {

using MemoryEnv = support::FaultyEnv;
using store_test::Bytes;
using store_test::Free;
using store_test::kSignature;
using store_test::MakeImage;
using store_test::Rec;

// The image is taken by value, so the caller's copy stays as it was and one sound image can serve
// several cases, each with a different word overwritten. The four bytes from offset on must lie
// inside the image.
Bytes WithWord(Bytes image, uint32_t offset, uint32_t value) {
  StoreU32(image.data() + offset, value);
  return image;
}

// Puts a whole report into one string, so that a single comparison covers the header values, the
// counts, the problems and the records, and a failure prints both reports. A field added to
// StoreReport is compared here only once it is added to this text.
std::string Text(const StoreReport& r) {
  std::string text = "readable " + std::to_string(r.headerReadable) + " epb " +
                     std::to_string(r.header.entriesPerBlock) + " first " +
                     std::to_string(r.header.firstBlockOffset) + " blocks " +
                     std::to_string(r.blocks) + " records " + std::to_string(r.records) + "/" +
                     std::to_string(r.recordBytes) + " free " + std::to_string(r.freeExtents) +
                     "/" + std::to_string(r.freeBytes) + " empty " + std::to_string(r.emptySlots) +
                     "\n";
  // Problems go in as the report lists them, unsorted, so a different order fails the test just as
  // a different wording does.
  for (const StoreProblem& p : r.problems) {
    text += StoreProblemKindName(p.kind) + std::string(" ") + std::to_string(p.offset) + " " +
            p.message + "\n";
  }
  for (const IndexEntry& e : r.recordEntries) {
    text += "record " + std::to_string(e.id) + " " + std::to_string(e.offset) + "+" +
            std::to_string(e.length) + "\n";
  }
  return text;
}

TEST(StoreFileVerifier, FindsWhatTheWholeImageCheckFinds) {
  const Bytes sound = MakeImage(20, {{16, 0, {Rec(1, 260, 193)}}}, 453);
  // 5000 entries: more than one read's worth, with damage in the later pieces.
  const uint32_t bigBlock = static_cast<uint32_t>(BlockSizeFor(5000));
  std::vector<IndexEntry> many;
  // Ids 1 to 4500 get one byte each, directly after the block, and so fill the 4500 bytes the
  // image has there. The entries that follow do their damage against this layout: id 7 comes again
  // over bytes 10 to 14, which belong to ids 11 to 15, and the free extent from 4400 to 4600 ends
  // 100 bytes past the end.
  for (uint32_t i = 0; i < 4500; ++i) many.push_back(Rec(i + 1, 16 + bigBlock + i, 1));
  many.push_back(Rec(7, 16 + bigBlock + 10, 5));    // overlaps, and an id twice
  many.push_back(Free(16 + bigBlock + 4400, 200));  // overlaps, and reaches past the end
  many.push_back(Rec(9000, 0, 0));                  // a record without an offset
  const struct Case {
    const char* name;
    Bytes image;
  } cases[] = {
      {"sound", sound},
      {"empty file", Bytes()},
      {"shorter than a header", Bytes(10, 0)},
      {"wrong magic", WithWord(sound, 4, 1)},
      {"wrong signature", MakeImage(20, {{16, 0, {}}}, 260, 0x41424344)},
      {"no entries per block", WithWord(sound, 8, 0)},
      {"first block in the header", WithWord(sound, 12, 8)},
      {"first block past the end", Bytes(sound.begin(), sound.begin() + 200)},
      {"chain leaves the file", MakeImage(20, {{16, 260, {}}}, 400)},
      {"chain loops", MakeImage(20, {{16, 260, {}}, {260, 16, {}}}, 504)},
      {"two blocks, free space, empty records",
       MakeImage(20,
                 {{16, 504, {Rec(1, 260, 10), Free(270, 20), Rec(2, 290, 0)}},
                  {504, 0, {Free(748, 5), Free(0, 0), Rec(3, 753, 3)}}},
                 756)},
      {"pieces that begin alike",
       MakeImage(20, {{16, 0, {Rec(1, 260, 40), Free(260, 10), Rec(2, 260, 5), Free(270, 1)}}},
                 300)},
      {"record over the header and a block", MakeImage(20, {{300, 0, {Rec(1, 8, 400)}}}, 544)},
      {"invalid entries", MakeImage(20, {{16, 0, {Rec(5, 0, 0), Free(0, 7)}}}, 260)},
      {"a block read in pieces", MakeImage(5000, {{16, 0, many}}, 16 + bigBlock + 4500)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryEnv env;
    env.SetContents("store", c.image);
    platform::OpenError error = platform::OpenError::None;
    std::unique_ptr<platform::File> file =
        env.OpenExisting("store", platform::OpenMode::ReadOnly, error);
    ASSERT_NE(file, nullptr);
    StoreReport report;
    // True is expected for the damaged images too: the result says that the file could be read,
    // while damage shows only in the report.
    ASSERT_TRUE(
        VerifyStoreFile(*file, static_cast<uint32_t>(c.image.size()), 0, kSignature, report));
    EXPECT_EQ(Text(report), Text(VerifyStore(c.image.data(), c.image.size(), 0, kSignature)));
  }
}

TEST(StoreFileVerifier, AFailedReadIsReportedNotTakenForDamage) {
  const Bytes image = MakeImage(20, {{16, 260, {}}, {260, 0, {}}}, 504);
  // The image is sound, with a header and two blocks, so a false result can only come from the
  // failing read. A check of it has to make at least three reads, or the last pass would find no
  // failure.
  for (uint64_t failing = 1; failing <= 3; ++failing) {
    SCOPED_TRACE("read " + std::to_string(failing) + " fails");
    MemoryEnv env;
    env.SetContents("store", image);
    platform::OpenError error = platform::OpenError::None;
    std::unique_ptr<platform::File> file =
        env.OpenExisting("store", platform::OpenMode::ReadOnly, error);
    ASSERT_NE(file, nullptr);
    // Armed after the open, so that the fault is meant for the reads of the check. The Env is new
    // in each pass, which keeps one pass's fault out of the next.
    env.FailNth(MemoryEnv::Op::Read, failing);
    StoreReport report;
    EXPECT_FALSE(VerifyStoreFile(*file, 504, 0, kSignature, report));
  }
}

}  // namespace
