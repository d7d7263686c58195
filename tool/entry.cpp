// Dispatch: MERGE branches off at once; every other run opens (or creates) and compacts
// "svcmgr.ini" before it looks at its arguments, checks the counts, joins the two command lines,
// runs ADD, DEL or CHANGE and prints the outcome. Every such run ends with exit status 1.
#include "tool/entry.h"

#include <cstdio>
#include <string>

#include "platform/stored_text.h"
#include "service/service_entry.h"
#include "tool/command_line.h"
#include "tool/edit_commands.h"
#include "tool/failure_report.h"
#include "tool/main_store.h"
#include "tool/merge_command.h"
#include "tool/usage.h"

namespace {

// The texts are in the form the entry stores (platform/stored_text.h) once ToStoredForm has run.
struct EntryValues {
  int32_t numGatherArgs;
  int32_t numServiceArgs;
  std::string connName;
  std::string gatherLine;
  std::string serviceLine;
  std::string dllName;
  int32_t attribs;
  int32_t bitmapId;
  int32_t textId;
};

// A value that does not fit its field is refused with a line naming the field and its limit;
// a cut value would be stored as a different service than the one asked for.
bool FitsFields(const EntryValues& v) {
  struct Field {
    const char* name;
    size_t length;
    size_t limit;
  };
  const Field fields[] = {
      {"ServiceConnName", v.connName.size(), service_entry::MaxConnNameLength},
      {"GatherCommandLine", v.gatherLine.size(), service_entry::MaxCommandLineLength},
      {"ServiceCommandLine", v.serviceLine.size(), service_entry::MaxCommandLineLength},
      {"ServiceDLLName", v.dllName.size(), service_entry::MaxDLLNameLength},
  };
  for (const Field& field : fields) {
    if (field.length > field.limit) {
      std::printf("%s is too long: at most %u characters.\n", field.name,
                  static_cast<unsigned>(field.limit));
      return false;
    }
  }
  return true;
}

// The texts as the entry keeps them: on Windows in the system's ANSI code page, which the service
// manager reads. A text with a character that code page cannot hold is refused whole, on every
// edit command, before anything is stored: a stand-in character would store another service than
// the one given. failedLine is the command's own line for a command that did nothing.
bool ToStoredForm(EntryValues& v, const char* failedLine) {
  struct Text {
    const char* name;
    std::string* value;
  };
  const Text texts[] = {{"ServiceConnName", &v.connName},
                        {"GatherCommandLine", &v.gatherLine},
                        {"ServiceCommandLine", &v.serviceLine},
                        {"ServiceDLLName", &v.dllName}};
  for (const Text& text : texts) {
    std::string stored;
    platform::SystemError error;
    if (!platform::ToStoredText(*text.value, stored, error)) {
      const std::string what =
          std::string(text.name) + " holds a character the system code page cannot store";
      Failure failure;
      NoteFailure(&failure, what.c_str(), service_store::FileName, error);
      ReportFailure(failure, service_store::FileName, what.c_str());
      std::puts(failedLine);
      return false;
    }
    *text.value = stored;
  }
  return true;
}

void RunAdd(const EntryValues& v) {
  bool alreadyStored = false;
  const RecordId id =
      AddService(v.numGatherArgs, v.numServiceArgs, v.connName.c_str(), v.gatherLine.c_str(),
                 v.serviceLine.c_str(), v.dllName.c_str(), v.attribs, v.bitmapId, v.textId,
                 v.textId, v.textId, &alreadyStored);
  if (id != FreeId) {
    std::fputs("Service added sucessfully\n", stdout);
  } else if (alreadyStored) {
    std::fputs("Service already exists\n", stdout);
  } else {
    ReportFailure(mainStore->FirstFailure(), service_store::FileName, "cannot add the entry");
    std::puts("Add unsuccessful.");
  }
}

// A store that holds no identical entry is an answer, not a failure: only a store that could
// not be read through or changed gets the line on standard error.
void RunDelete(const EntryValues& v) {
  bool notStored = false;
  const int deleted =
      DeleteService(v.numGatherArgs, v.numServiceArgs, v.connName.c_str(), v.gatherLine.c_str(),
                    v.serviceLine.c_str(), v.dllName.c_str(), v.attribs, v.bitmapId, v.textId,
                    v.textId, v.textId, &notStored);
  if (!deleted && !notStored) {
    ReportFailure(mainStore->FirstFailure(), service_store::FileName, "cannot delete the entry");
  }
  std::puts(deleted ? "Delete successful." : "Delete unsuccessful.");
}

void RunChange(const EntryValues& v) {
  const int changed = ChangeService(v.numGatherArgs, v.numServiceArgs, v.connName.c_str(),
                                    v.gatherLine.c_str(), v.serviceLine.c_str(), v.dllName.c_str(),
                                    v.attribs, v.bitmapId, v.textId, v.textId, v.textId);
  if (!changed) {
    ReportFailure(mainStore->FirstFailure(), service_store::FileName, "cannot change the entry");
  }
  std::puts(changed ? "Change successful." : "Change unsuccessful.");
}

// Everything after the main store is open: the count tests, then the command.
void RunEditCommand(int argc, char** argv) {
  const int32_t g = argc >= 4 ? ParseNumber(argv[2]) : 0;
  const int32_t s = argc >= 4 ? ParseNumber(argv[3]) : 0;
  // A negative count is as malformed as a missing one.
  if (g <= 0 || s <= 0) {
    PrintUsage();
    return;
  }
  // The counts are compared as 32-bit unsigned numbers: counts so large that g + s + 9 wraps
  // end silently.
  const uint32_t count = static_cast<uint32_t>(argc);
  const uint32_t ug = static_cast<uint32_t>(g);
  const uint32_t us = static_cast<uint32_t>(s);
  if (count != ug + us + 9) {
    PrintUsage();
    return;
  }
  if (count < ug + 4) return;

  EntryValues v;
  v.numGatherArgs = g;
  v.numServiceArgs = s;
  v.connName = argv[4];
  v.gatherLine = JoinWords(argv + 5, ug);
  v.serviceLine = JoinWords(argv + 5 + ug, us);
  v.dllName = argv[5 + ug + us];
  v.attribs = ParseNumber(argv[6 + ug + us]);
  v.bitmapId = ParseNumber(argv[7 + ug + us]);
  v.textId = ParseNumber(argv[8 + ug + us]);

  const char* word = argv[1];
  void (*command)(const EntryValues&) = nullptr;
  const char* failedLine = nullptr;
  if (StartsWithCommand(word, "ADD")) {
    command = RunAdd;
    failedLine = "Add unsuccessful.";
  } else if (StartsWithCommand(word, "DEL")) {
    command = RunDelete;
    failedLine = "Delete unsuccessful.";
  } else if (StartsWithCommand(word, "CHA")) {
    command = RunChange;
    failedLine = "Change unsuccessful.";
  }
  if (!command) {
    PrintUsage();
    return;
  }
  // The limits count the stored bytes (a character of a double-byte code page takes two).
  if (ToStoredForm(v, failedLine) && FitsFields(v)) command(v);
}

}  // namespace

int RunTool(int argc, char** argv, platform::Env* env) {
  if (argc >= 2 && EqualsIgnoringCase(argv[1], "MERGE")) return MergeStores(argc, argv, env);

  mainStore = service_store::MakeStore(service_store::FileName, false, env);
  RunEditCommand(argc, argv);
  delete mainStore;
  mainStore = nullptr;
  return 1;
}
