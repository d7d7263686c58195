// Fuzz target: the input is the bytes of a store file "svcmgr.ini". It is checked by the
// verifier as it stands, opened for reading only (which must leave any file byte for byte as it
// was), then opened for writing and put through a fixed script of every operation, then through
// the script the input carries at its end (store_script.h has the operations): the last byte's
// value modulo 32 is the length of the script just before it, and 0 means the whole input is
// the file. A refused file must stay unchanged; a sound file must be accepted, hold exactly the
// records the operations left in it and stay sound after every step.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "fuzz/store_script.h"
#include "service/service_store_format.h"
#include "store/format/store_verifier.h"
#include "store/id_counter.h"

namespace {

using fuzz::ScriptOp;

// Run first on a read-only store, where every change must fail and the file stay as it is, then
// (from the first reopen on) on a writable one: each operation at least once, a replacement, a
// deletion, a committed and an aborted transaction, and a reader in between.
constexpr uint8_t kFixedScript[] = {
    ScriptOp(0, 0), ScriptOp(1, 0),  ScriptOp(1, 1),  ScriptOp(2, 31), ScriptOp(3, 3),
    ScriptOp(4, 0), ScriptOp(5, 0),  ScriptOp(6, 0),  ScriptOp(7, 0),  ScriptOp(0, 0),
    ScriptOp(1, 0), ScriptOp(2, 31), ScriptOp(3, 28), ScriptOp(3, 0),  ScriptOp(0, 0),
    ScriptOp(4, 1), ScriptOp(5, 0),  ScriptOp(2, 0),  ScriptOp(6, 0),  ScriptOp(7, 2),
    ScriptOp(3, 5), ScriptOp(5, 1),  ScriptOp(7, 3),  ScriptOp(7, 2),  ScriptOp(3, 9),
    ScriptOp(4, 2), ScriptOp(7, 4),  ScriptOp(7, 1),  ScriptOp(2, 31), ScriptOp(1, 2),
    ScriptOp(7, 0),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t scriptLength = size ? data[size - 1] % (fuzz::kMaxScriptLength + 1) : 0;
  if (scriptLength + 1 > size) scriptLength = 0;
  const size_t fileLength = scriptLength ? size - 1 - scriptLength : size;
  const fuzz::Bytes file(data, data + fileLength);

  // New ids come from the tick and this process-wide counter: start it afresh, so that an input
  // replays the same way it ran while fuzzing.
  idCounter = 0;
  const StoreReport report = VerifyStore(file.data(), file.size(), 0, service_store::Signature);
  const bool sound = report.problems.empty();

  support::FaultyEnv env;
  env.SetContents(service_store::FileName, file);
  fuzz::StoreScript session(env, sound, sound ? fuzz::RecordsOf(file) : fuzz::Records{});
  session.Reopen(true);
  session.Run(kFixedScript, sizeof kFixedScript);
  session.Run(data + fileLength, scriptLength);
  return 0;
}
