// merge-preview held against the real MERGE: both run on copies of the same files, and the steps
// the preview reports, applied to the main store as it was, must give the records the merge
// left: replaced records under their ids, added ones as new records. Both argument forms, a
// source with more than a hundred replacements (a compaction inside the merge), a missing source
// or main store; then the report as the command prints it, and that nothing is ever written.
#include "inspect/merge_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/format/store_verifier.h"
#include "tests/inspect/inspect_test_util.h"
#include "tool/merge_command.h"

namespace inspect_test {
namespace {

using support::FaultyEnv;

using platform::MemoryEnv;
using Files = std::map<std::string, Bytes>;

std::map<RecordId, Bytes> RecordsOf(const Bytes& image) {
  std::map<RecordId, Bytes> records;
  const StoreReport report = VerifyStore(image.data(), image.size(), 0, 0x644C7850u);
  EXPECT_TRUE(report.problems.empty());
  for (const IndexEntry& e : report.recordEntries) {
    records[e.id] = Bytes(image.begin() + e.offset, image.begin() + e.offset + e.length);
  }
  return records;
}

void Install(FaultyEnv& env, const Files& files) {
  for (const auto& [path, bytes] : files) env.SetContents(path, bytes);
}

EntryValues Values(const char* name, int32_t textId) {
  EntryValues v;
  v.connName = name;
  v.textId = v.extraId1 = v.extraId2 = textId;
  return v;
}

struct PreviewCase {
  const char* name;
  Files files;
  std::vector<std::string> args;  // after MERGE: SOURCE [DIRECTORY]
  size_t replaced, added;
};

// The preview's steps applied to the main store as it was, against what MERGE really left.
void ExpectPreviewMatchesMerge(const PreviewCase& c) {
  FaultyEnv previewEnv;
  Install(previewEnv, c.files);
  const MergePaths paths = ResolveMergePaths("svcmgr.ini", c.args[0].c_str(),
                                             c.args.size() > 1 ? c.args[1].c_str() : nullptr);
  std::vector<PreviewStep> steps;
  StringOutput err;
  ASSERT_EQ(PreviewMerge(previewEnv, paths, steps, err), 0) << err.Text();
  // Nothing was written, created or removed.
  EXPECT_EQ(previewEnv.counters().writes, 0u);
  EXPECT_EQ(previewEnv.counters().creates, 0u);
  EXPECT_EQ(previewEnv.counters().removes, 0u);
  std::vector<std::string> paths_before;
  for (const auto& [path, bytes] : c.files) {
    paths_before.push_back(path);
    EXPECT_EQ(previewEnv.Contents(path), bytes) << path;
  }
  EXPECT_EQ(previewEnv.Paths(), paths_before);

  FaultyEnv mergeEnv;
  Install(mergeEnv, c.files);
  std::vector<std::string> words = {"tarvenix", "MERGE"};
  words.insert(words.end(), c.args.begin(), c.args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ASSERT_EQ(MergeStores(static_cast<int>(words.size()), argv.data(), &mergeEnv), 0);

  const auto main = c.files.find(paths.main);
  std::map<RecordId, Bytes> expected =
      main == c.files.end() ? std::map<RecordId, Bytes>{} : RecordsOf(main->second);
  std::vector<Bytes> added;
  size_t replaced = 0;
  for (const PreviewStep& step : steps) {
    if (step.replaced) {
      ASSERT_EQ(expected.count(step.mainId), 1u);
      EXPECT_EQ(step.before, expected[step.mainId]);
      expected[step.mainId] = step.after;
      ++replaced;
    } else {
      added.push_back(step.after);
    }
  }
  EXPECT_EQ(replaced, c.replaced);
  EXPECT_EQ(added.size(), c.added);

  const std::map<RecordId, Bytes> merged = RecordsOf(mergeEnv.Contents(paths.main));
  std::vector<Bytes> new_records;
  for (const auto& [id, bytes] : merged) {
    const auto old = expected.find(id);
    if (old == expected.end()) {
      new_records.push_back(bytes);
    } else {
      EXPECT_EQ(bytes, old->second) << "record " << id;
    }
  }
  EXPECT_EQ(merged.size(), expected.size() + added.size());
  std::sort(new_records.begin(), new_records.end());
  std::sort(added.begin(), added.end());
  EXPECT_EQ(new_records, added);
}

TEST(MergePreview, StepsGiveWhatTheRealMergeLeaves) {
  const Bytes main = StoreOf({{10, Entry(Values("alpha", 1))}, {11, Entry(Values("beta", 2))}});
  const Bytes branch = StoreOf({{5, Entry(Values("alpha", 7))}, {6, Entry(Values("gamma", 3))}});
  // Two source records of a name the store has replace the same record, the later one last;
  // two of a name it lacks are both added.
  const Bytes twice = StoreOf({{1, Entry(Values("alpha", 8))},
                               {2, Entry(Values("delta", 4))},
                               {3, Entry(Values("alpha", 9))},
                               {4, Entry(Values("delta", 5))}});
  // 120 replacements make more than a hundred deletions: the store compacts inside the merge.
  std::vector<std::pair<RecordId, Bytes>> many, manyChanged;
  std::vector<std::string> names;
  for (int i = 0; i < 120; ++i) names.push_back("n" + std::to_string(i));
  for (int i = 0; i < 120; ++i) {
    many.push_back({static_cast<RecordId>(100 + i), Entry(Values(names[i].c_str(), i))});
    manyChanged.push_back({static_cast<RecordId>(500 + i), Entry(Values(names[i].c_str(), -i))});
  }
  manyChanged.push_back({900, Entry(Values("extra", 1))});

  const PreviewCase cases[] = {
      {"one name", {{"svcmgr.ini", main}, {"branch.ini", branch}}, {"branch.ini"}, 1, 1},
      {"directory form",
       {{"data/svcmgr.ini", main}, {"data/branch.ini", branch}},
       {"branch.ini", "data/"},
       1,
       1},
      {"repeated names", {{"svcmgr.ini", main}, {"twice.ini", twice}}, {"twice.ini"}, 2, 2},
      {"a compaction inside the merge",
       {{"svcmgr.ini", StoreOf(many)}, {"many.ini", StoreOf(manyChanged)}},
       {"many.ini"},
       120,
       1},
      {"missing source", {{"svcmgr.ini", main}}, {"none.ini"}, 0, 0},
      {"missing main store", {{"branch.ini", branch}}, {"branch.ini"}, 0, 2},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPreviewMatchesMerge(c);
  }
}

TEST(MergePreview, ReportsEachEntryAndItsChangedFields) {
  FaultyEnv env;
  env.SetContents(kPath,
                  StoreOf({{0x10, Entry(Values("alpha", 1))}, {0x11, Entry(Values("beta", 2))}}));
  EntryValues beta = Values("beta", 2);
  beta.gather = "g -x";
  env.SetContents(
      "branch.ini",
      StoreOf({{1, Entry(Values("alpha", 1))}, {2, Entry(beta)}, {3, Entry(Values("gamma", 3))}}));
  const Result table = Inspect(env, {"merge-preview", "branch.ini"});
  EXPECT_EQ(table.status, 1);
  EXPECT_EQ(table.err, "");
  EXPECT_EQ(table.out,
            "Change     ConnName  Id          Field              Old  New\n"
            "unchanged  alpha     0x00000010\n"
            "replaced   beta      0x00000011  GatherCommandLine  g    g -x\n"
            "added      gamma\n");
  const Result tsv = Inspect(env, {"merge-preview", "--format", "tsv", "branch.ini"});
  EXPECT_EQ(tsv.out,
            "Change\tServiceConnName\tRecordId\tField\tOld\tNew\n"
            "unchanged\talpha\t0x00000010\t\t\t\n"
            "replaced\tbeta\t0x00000011\tGatherCommandLine\tg\tg -x\n"
            "added\tgamma\t\t\t\t\n");
  const Result json = Inspect(env, {"merge-preview", "--format=json", "branch.ini"});
  EXPECT_EQ(json.out,
            "[\n"
            "  {\"Change\": \"unchanged\", \"ServiceConnName\": \"alpha\", \"RecordId\": "
            "\"0x00000010\"},\n"
            "  {\"Change\": \"replaced\", \"ServiceConnName\": \"beta\", \"RecordId\": "
            "\"0x00000011\", \"Fields\": [{\"Field\": \"GatherCommandLine\", \"Old\": \"g\", "
            "\"New\": \"g -x\"}]},\n"
            "  {\"Change\": \"added\", \"ServiceConnName\": \"gamma\"}\n"
            "]\n");

  // A source that only repeats what the store holds changes nothing: status 0.
  env.SetContents("same.ini", StoreOf({{1, Entry(Values("alpha", 1))}}));
  const Result same = Inspect(env, {"merge-preview", "same.ini"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out,
            "Change     ConnName  Id          Field  Old  New\n"
            "unchanged  alpha     0x00000010\n");
  const Result none = Inspect(env, {"merge-preview", "missing.ini"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "(no changes)\n");
  EXPECT_FALSE(env.Exists("missing.ini"));
}

TEST(MergePreview, WhereMergeRefusesThePreviewFails) {
  FaultyEnv env;
  env.SetContents(kPath, StoreOf({{1, Entry("alpha")}}));
  env.SetContents("notes.txt", Bytes{'h', 'i', '\n'});
  env.SetContents("empty.ini", Bytes{});
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // A file that is no store is turned away from its header, as diff turns it away.
      {{"merge-preview", "notes.txt"},
       "notes.txt: not a TARVENIX store (file too short for a header)"},
      {{"merge-preview", "empty.ini"},
       "empty.ini: not a TARVENIX store (file too short for a header)"},
      // The store itself as the source: MERGE cannot open it a second time.
      {{"merge-preview", "svcmgr.ini"},
       "svcmgr.ini: is the store itself, which MERGE cannot open twice"},
      // MERGE cannot create a source in a directory that does not exist.
      {{"merge-preview", "nowhere/branch.ini"}, "nowhere/branch.ini: its directory does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Result r = Inspect(env, c.args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tarvenix-inspect: " + c.message + "; MERGE would print \"Bad INI files\"\n");
  }
  EXPECT_EQ(env.counters().writes, 0u);
  EXPECT_EQ(env.counters().creates, 0u);
}

}  // namespace
}  // namespace inspect_test
