// Fuzz target: the input is up to four command lines, one after the other, as successive runs of
// the tool on the same files: lines are separated by the byte 0x01, the words of a line by NUL
// bytes, and each line runs through RunTool as "tarvenix <words>". The FaultyEnv holds the sample
// main store, merge sources beside it ("src.ini", and "odd.ini" with records that are no service
// entries), the main store and source again in the folder "d", and a file that is no store
// ("bad.ini"). What is printed goes to /dev/null. Every run must end with the tool's exit status
// (1, or 0 after a merge) and mainStore cleared, and leave every store file sound and readable
// to its last record.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/sample_stores.h"
#include "service/service_store_format.h"
#include "store/id_counter.h"
#include "tool/command_line.h"
#include "tool/entry.h"
#include "tool/main_store.h"

namespace {

constexpr uint8_t kLineSeparator = 0x01;
constexpr size_t kMaxLines = 4;
// More words than any count test can take apart; longer lines only cost time.
constexpr size_t kMaxWords = 64;
constexpr const char* kNotAStore = "bad.ini";

fuzz::Bytes mainImage;
fuzz::Bytes sourceImage;
fuzz::Bytes oddSourceImage;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The command lines of the input, each with "tarvenix" in front; false for an input of more
// lines or words than the limits.
bool SplitLines(const uint8_t* data, size_t size, std::vector<std::vector<std::string>>& lines) {
  lines.assign(1, {"tarvenix"});
  bool lineStarted = false;
  for (size_t i = 0; i < size; ++i) {
    std::vector<std::string>& words = lines.back();
    if (data[i] == kLineSeparator) {
      if (lines.size() == kMaxLines) return false;
      lines.push_back({"tarvenix"});
      lineStarted = false;
      continue;
    }
    if (!lineStarted) {
      words.emplace_back();
      lineStarted = true;
    }
    if (data[i] != 0) {
      words.back() += static_cast<char>(data[i]);
    } else if (words.size() < kMaxWords) {
      words.emplace_back();
    } else {
      return false;
    }
  }
  return true;
}

// Runs one command line as the program's main would, and checks how it ended.
void RunLine(std::vector<std::string>& words, support::FaultyEnv& env) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  const bool merge = argc >= 2 && EqualsIgnoringCase(argv[1], "MERGE");
  const int status = RunTool(argc, argv.data(), &env);
  std::fflush(stdout);
  FUZZ_CHECK(mainStore == nullptr);
  FUZZ_CHECK(status == 1 || (merge && status == 0));
  for (const std::string& path : env.Paths()) {
    // A journal stays only behind a commit that stopped halfway; a word may also name one as a
    // merge source, which is then created as an empty store under that name.
    if (path == kNotAStore || EndsWith(path, "-journal")) continue;
    const fuzz::Bytes image = env.Contents(path);
    FUZZ_CHECK(fuzz::IsSound(image));
    // Sound is not enough: the next run must be able to read every record, or each of its
    // commands fails.
    bool readThrough = false;
    fuzz::ReadAllRecords(*fuzz::OpenStoreAt(env, path, true), readThrough);
    FUZZ_CHECK(readThrough);
    FUZZ_CHECK(env.Contents(path) == image);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The tool's lines are of no interest here, and would flood the fuzzer's log.
  if (!std::freopen("/dev/null", "w", stdout)) return 1;
  mainImage = fuzz::StoreImageOf(fuzz::MainServices());
  sourceImage = fuzz::StoreImageOf(fuzz::SourceServices());
  oddSourceImage = fuzz::OddSourceImage();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::vector<std::string>> lines;
  if (!SplitLines(data, size, lines)) return 0;

  support::FaultyEnv env;
  env.SetContents(service_store::FileName, mainImage);
  env.SetContents("src.ini", sourceImage);
  env.SetContents("odd.ini", oddSourceImage);
  env.SetContents("d/svcmgr.ini", mainImage);
  env.SetContents("d/src.ini", sourceImage);
  env.SetContents(kNotAStore, fuzz::Bytes{'[', 's', ']', '\n'});
  // New ids come from the tick and this process-wide counter: start it afresh, so that an input
  // replays the same way it ran while fuzzing.
  idCounter = 0;
  for (std::vector<std::string>& words : lines) RunLine(words, env);
  return 0;
}
