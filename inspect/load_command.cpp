// load: a new store from a dump. The store is built complete in memory by the store's own
// writes (Update under each id, in dump order, so the chain order comes back too), and only then
// is the new file created, in one step that refuses any name that exists. The dump comes from a
// file, or from standard input for "-".
#include "inspect/commands.h"
#include "inspect/dump_format.h"
#include "inspect/escape.h"
#include "inspect/exit_status.h"
#include "inspect/new_store.h"
#include "inspect/store_image.h"
#include "inspect/store_source.h"
#include "store/record_store.h"

namespace {

// The store image holding the dump's records. False when they do not fit in one store file.
bool BuildImage(const Dump& dump, std::vector<uint8_t>& image) {
  return BuildStoreImage(
      dump.entriesPerBlock,
      [&dump](RecordStore& store) {
        const uint8_t none = 0;
        for (const DumpRecord& record : dump.records) {
          const uint8_t* data = record.bytes.empty() ? &none : record.bytes.data();
          if (!store.Update(record.id, data, static_cast<uint32_t>(record.bytes.size()))) {
            return false;
          }
        }
        return true;
      },
      image);
}

}  // namespace

int RunLoad(platform::Env& env, const std::string& dumpPath, Input& in,
            const std::string& storePath, Output& out, Output& err) {
  std::vector<uint8_t> text;
  // "-", as tools that read a file read it, is standard input: a dump piped from another store.
  const bool fromInput = dumpPath == "-";
  const std::string dumpName = fromInput ? "standard input" : dumpPath;
  if (fromInput) {
    if (!in.ReadAll(text)) {
      PrintError(err, dumpName + ": cannot be read");
      return exit_status::FileUnusable;
    }
  } else {
    ImageError readError = ImageError::None;
    if (!ReadWholeFile(env, dumpPath, text, readError)) {
      PrintError(err, dumpPath + ": " + ImageErrorText(readError));
      return exit_status::FileUnusable;
    }
  }
  Dump dump;
  std::string parseError;
  if (!ParseDump(text, dump, parseError)) {
    PrintError(err, dumpName + ": " + parseError);
    return exit_status::BadDump;
  }
  std::vector<uint8_t> image;
  if (!BuildImage(dump, image)) {
    PrintError(err, dumpName + ": the records do not fit in one store file");
    return exit_status::BadDump;
  }

  const int created = CreateNewStore(env, storePath, image, "load", err);
  if (created != exit_status::Ok) return created;
  out.Write(storePath + ": " + Counted(dump.records.size(), "record") + " loaded\n");
  return exit_status::Ok;
}
