// Writes the fuzzers' seed corpus: `make_fuzz_corpus <folder>` fills <folder>/<target>/ with
// small inputs made through the store and the tool's own code. Sound stores of several shapes,
// one damaged variant of each kind the verifier tells apart, command lines for every command
// and count test, and stores with journals as crashes in a commit leave them. The committed
// files in fuzz/corpus are its output; run it again when the formats change.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/sample_stores.h"
#include "fuzz/store_script.h"
#include "service/service_store_format.h"
#include "store/format/little_endian.h"
#include "store/format/store_format.h"
#include "store/id_counter.h"
#include "store/pager/rollback_journal.h"

namespace {

using fuzz::Bytes;
using fuzz::ScriptOp;

std::filesystem::path root;
bool failed = false;

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const std::filesystem::path folder = root / target;
  std::filesystem::create_directories(folder);
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_fuzz_corpus: cannot write %s/%s\n", target.c_str(), name.c_str());
    failed = true;
  }
}

Bytes Pattern(uint32_t length, uint8_t seed) {
  Bytes data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(seed + i * 13);
  return data;
}

// A store of entriesPerBlock slots per block holding records of the given lengths; then the
// records at the positions in deleted are deleted (their space stays free, as nothing compacts
// it before the next open).
Bytes StoreWith(uint32_t entriesPerBlock, const std::vector<uint32_t>& lengths,
                const std::vector<size_t>& deleted = {}) {
  idCounter = 0;
  support::FaultyEnv env;
  {
    RecordStore store(service_store::FileName, 0, service_store::Signature, entriesPerBlock,
                      service_store::MaxFileSize, false, true, &env);
    std::vector<RecordId> ids;
    for (size_t i = 0; i < lengths.size(); ++i) {
      const Bytes data = Pattern(lengths[i], static_cast<uint8_t>(i));
      ids.push_back(store.Add(data.data(), lengths[i]));
    }
    for (size_t i : deleted) store.Delete(ids[i]);
  }
  return env.Contents(service_store::FileName);
}

// image with the 32-bit number at offset replaced.
Bytes With(Bytes image, uint32_t offset, uint32_t value) {
  StoreU32(image.data() + offset, value);
  return image;
}

// Offset of field (0 id, 4 offset, 8 length) of entry slot in the block at block.
uint32_t EntryField(uint32_t block, uint32_t slot, uint32_t field) {
  return block + BlockNextSize + slot * IndexEntrySize + field;
}

// The store file target reads a script off the end of its input unless the last byte is a
// multiple of 32 (kMaxScriptLength + 1): a seed meant as a bare file ends in such a byte.
Bytes WholeFile(Bytes image) {
  if (!image.empty() && image.back() % (fuzz::kMaxScriptLength + 1) != 0) image.push_back(0);
  return image;
}

constexpr const char* kStoreTarget = "store_file_fuzzer";

void WriteStoreFile(const std::string& name, const Bytes& image) {
  Write(kStoreTarget, name, WholeFile(image));
}

// image followed by script and the script's length.
void WriteStoreScript(const std::string& name, Bytes image, const Bytes& script) {
  image.insert(image.end(), script.begin(), script.end());
  image.push_back(static_cast<uint8_t>(script.size()));
  Write(kStoreTarget, name, image);
}

void StoreFileSeeds() {
  const Bytes empty = StoreWith(20, {});
  const Bytes small = StoreWith(20, {0, 12, 40, 7, 25}, {0, 2});
  const Bytes services = fuzz::StoreImageOf(fuzz::MainServices());
  WriteStoreFile("empty_store", empty);
  WriteStoreFile("three_services", services);
  WriteStoreFile("small_records_with_free_space", small);
  WriteStoreFile("two_blocks", StoreWith(20, std::vector<uint32_t>(21, 6)));
  WriteStoreFile("ten_entries_per_block", StoreWith(10, std::vector<uint32_t>(12, 9), {3, 11}));
  WriteStoreFile("one_entry_per_block", StoreWith(1, {5, 0, 17}, {1}));
  WriteStoreFile("free_space_at_end", StoreWith(20, {30, 30, 30}, {2, 1}));

  const uint32_t first = StoreHeaderSize;
  WriteStoreFile("empty_file", Bytes{});
  WriteStoreFile("short_header", Bytes(empty.begin(), empty.begin() + 10));
  WriteStoreFile("short_first_block", Bytes(empty.begin(), empty.begin() + 200));
  WriteStoreFile("wrong_magic", With(empty, 4, 0x12345678u));
  WriteStoreFile("wrong_signature", With(services, 0, 0x6E6F4E21u));
  WriteStoreFile("zero_entries_per_block", With(empty, 8, 0));
  WriteStoreFile("huge_entries_per_block", With(empty, 8, 0x7FFFFFFFu));
  WriteStoreFile("first_block_in_header", With(empty, 12, 4));
  WriteStoreFile("chain_loops_to_itself", With(empty, first, first));
  WriteStoreFile("next_block_outside_file", With(small, first, 0x00100000u));
  WriteStoreFile("extent_outside_file", With(small, EntryField(first, 1, 8), 0xFFFFFF00u));
  WriteStoreFile("records_overlap", With(services, EntryField(first, 1, 4), 16 + 244 + 100));
  WriteStoreFile("duplicate_id",
                 With(services, EntryField(first, 1, 0), LoadU32(&services[first + 4])));
  WriteStoreFile("record_without_offset", With(services, EntryField(first, 2, 4), 0));
  WriteStoreFile("empty_slot_with_length", With(empty, EntryField(first, 5, 8), 9));

  // Every operation of the script language once, a churn past a hundred deletions included.
  const Bytes script = {ScriptOp(0, 0),  ScriptOp(1, 0),  ScriptOp(4, 2), ScriptOp(5, 1),
                        ScriptOp(6, 20), ScriptOp(7, 2),  ScriptOp(3, 4), ScriptOp(7, 3),
                        ScriptOp(7, 1),  ScriptOp(2, 31), ScriptOp(7, 0), ScriptOp(4, 30),
                        ScriptOp(5, 30), ScriptOp(6, 1)};
  WriteStoreScript("small_records_with_script", small, script);
  WriteStoreScript("services_with_script", services, script);
  WriteStoreScript("chain_loop_with_script", With(small, first, first), script);
  WriteStoreScript("extent_outside_with_script", With(small, EntryField(first, 1, 8), 0xFFFFFF00u),
                   script);
}

Bytes Words(const std::vector<std::string>& words) {
  Bytes bytes;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) bytes.push_back(0);
    bytes.insert(bytes.end(), words[i].begin(), words[i].end());
  }
  return bytes;
}

// Successive runs: the command lines separated by 0x01.
Bytes Runs(const std::vector<Bytes>& lines) {
  Bytes bytes;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) bytes.push_back(0x01);
    bytes.insert(bytes.end(), lines[i].begin(), lines[i].end());
  }
  return bytes;
}

void CommandLineSeeds() {
  const std::string t = "command_line_fuzzer";
  const std::vector<fuzz::SampleService>& stored = fuzz::MainServices();
  fuzz::SampleService changed = stored[2];
  changed.attribs = 5;
  changed.dll = "print2.dll";
  Write(t, "no_arguments", Bytes{});
  Write(t, "add_new", Words({"ADD", "1", "1", "name", "g", "s", "dll", "1", "2", "3"}));
  Write(t, "add_stored", Words(stored[0].Args("ADD")));
  Write(t, "delete_stored", Words(stored[1].Args("DEL")));
  Write(t, "delete_missing", Words({"del", "1", "1", "ghost", "g", "s", "dll", "1", "2", "3"}));
  Write(t, "change_stored", Words(changed.Args("CHANGE")));
  Write(t, "change_new", Words({"cha", "2", "1", "new", "a", "b", "s", "d", "0", "0", "0"}));
  Write(t, "add_three_gather_words", Words(stored[0].Args("Addition")));
  Write(t, "merge_source", Words({"MERGE", "src.ini"}));
  Write(t, "merge_in_folder", Words({"merge", "src.ini", "d"}));
  Write(t, "merge_not_a_store", Words({"MERGE", "bad.ini"}));
  Write(t, "merge_missing_source", Words({"Merge", "nothing.ini"}));
  Write(t, "merge_without_source", Words({"MERGE"}));
  Write(t, "one_word_too_few", Words({"ADD", "1", "1", "name", "g", "s", "dll", "1", "2"}));
  Write(t, "gather_count_zero", Words({"ADD", "0", "1", "name", "g", "s", "dll", "1", "2", "3"}));
  Write(t, "gather_count_negative",
        Words({"ADD", "-1", "1", "name", "g", "s", "dll", "1", "2", "3"}));
  Write(t, "counts_that_wrap",
        Words({"ADD", "4294967295", "2147483647", "n", "g", "s", "d", "1", "2", "3"}));
  Write(t, "unknown_command", Words({"FOO", "1", "1", "name", "g", "s", "dll", "1", "2", "3"}));
  Write(t, "name_too_long",
        Words({"ADD", "1", "1", std::string(40, 'n'), "g", "s", "dll", "1", "2", "3"}));
  Write(t, "merge_odd_records", Words({"MERGE", "odd.ini"}));
  Write(t, "add_then_delete_then_add",
        Runs({Words(stored[0].Args("DEL")), Words(stored[0].Args("ADD")),
              Words(changed.Args("change")), Words({})}));
  Write(t, "merge_then_change_then_merge_again",
        Runs({Words({"MERGE", "src.ini"}), Words(fuzz::SourceServices()[1].Args("CHANGE")),
              Words({"MERGE", "src.ini", "d"}), Words({"MERGE", "d/svcmgr.ini"})}));
  Write(t, "numbers_atol_reads",
        Words({"ADD", " +1", "1x", "name", "g w", "s", "dll", "-7", "99999999999", "0x10"}));
}

// The header byte and store length that begin every journal fuzzer input.
Bytes JournalInput(uint8_t flags, const Bytes& store, const Bytes& journal) {
  Bytes input = {flags, static_cast<uint8_t>(store.size()),
                 static_cast<uint8_t>(store.size() >> 8)};
  input.insert(input.end(), store.begin(), store.end());
  input.insert(input.end(), journal.begin(), journal.end());
  return input;
}

void JournalSeeds() {
  const std::string t = "journal_fuzzer";
  const std::string journalPath = rollback_journal::PathFor(service_store::FileName);
  const Bytes services = fuzz::StoreImageOf(fuzz::MainServices());

  // A replacement that crashes after its n-th change: the disk as the last flushes left it.
  int crashes = 0;
  for (uint64_t n = 1; n <= 8 && crashes < 4; ++n) {
    idCounter = 0;
    support::FaultyEnv env;
    env.SetContents(service_store::FileName, services);
    {
      std::unique_ptr<RecordStore> store = fuzz::OpenToolStore(env, false);
      RecordId ids[1];
      store->ListIds(ids, 1, 0, FreeId - 1);
      const Bytes data = Pattern(193, 9);
      env.CrashAfter(n);
      store->Update(ids[0], data.data(), 193);
    }
    const Bytes journal = env.DurableContents(journalPath);
    if (!env.Exists(journalPath) || journal.empty()) continue;
    Write(t, "crash_in_commit_" + std::to_string(++crashes),
          JournalInput(0, env.DurableContents(service_store::FileName), journal));
  }

  Bytes store = services;
  const Bytes original(store.begin() + 260, store.begin() + 300);
  store.resize(store.size() + 50, 0xEE);
  std::fill(store.begin() + 260, store.begin() + 300, 0xAB);
  const Bytes whole =
      rollback_journal::Encode(static_cast<uint32_t>(services.size()), {{260, original}});
  Write(t, "whole_journal", JournalInput(0, store, whole));
  Write(t, "whole_journal_read_only", JournalInput(2, store, whole));
  Write(t, "torn_journal", JournalInput(0, services, Bytes(whole.begin(), whole.end() - 7)));
  Write(t, "empty_journal", JournalInput(2, services, Bytes{}));
  Write(t, "not_a_journal", JournalInput(0, services, Bytes{'n', 'o', 't', ' ', 'o', 'n', 'e'}));
  Write(t, "journal_restores_cut_store",
        JournalInput(
            0, Bytes(services.begin(), services.begin() + 100),
            rollback_journal::Encode(static_cast<uint32_t>(services.size()),
                                     {{100, Bytes(services.begin() + 100, services.end())}})));
  // Material for a journal that the target seals itself: size change, then offset, length, bytes.
  Write(t, "sealed_from_material",
        JournalInput(1, services, Bytes{0xF0, 0x04, 0x01, 0x03, 'a', 'b', 'c', 0x10, 0, 2, 1, 2}));
  Write(t, "sealed_from_material_read_only",
        JournalInput(3, services, Bytes{0x20, 0x20, 0x00, 0x04, 1, 2, 3, 4}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_corpus <folder>\n");
    return 2;
  }
  root = argv[1];
  StoreFileSeeds();
  CommandLineSeeds();
  JournalSeeds();
  return failed ? 1 : 0;
}
