// Reading and verifying a store for the read-only commands.
#include "inspect/store_source.h"

#include "inspect/escape.h"
#include "store/pager/store_image.h"
#include "tool/main_store.h"

void PrintError(Output& err, const std::string& message) {
  err.Write("tarvenix-inspect: " + message + "\n");
}

bool ReadStoreSource(platform::Env& env, const std::string& path, StoreSource& source,
                     Output& err) {
  source.path = path;
  ImageError error = ImageError::None;
  if (!ReadStoreImage(env, path, source.bytes, error)) {
    PrintError(err, path + ": " + ImageErrorText(error));
    return false;
  }
  source.report = VerifyStore(source.bytes.data(), source.bytes.size(), 0, tool_store::Signature);
  return true;
}

bool RequireIndex(const StoreSource& source, Output& err) {
  if (source.report.headerReadable) return true;
  std::string why = "its header cannot be used";
  if (!source.report.problems.empty()) why = source.report.problems.front().message;
  PrintError(err, source.path + ": not a TARVENIX store (" + why + ")");
  return false;
}

void WarnIfDamaged(const StoreSource& source, Output& err) {
  const size_t count = source.report.problems.size();
  if (count == 0) return;
  PrintError(err, "warning: " + source.path + " has " + Counted(count, "problem") +
                      "; tarvenix-inspect check lists them");
}
