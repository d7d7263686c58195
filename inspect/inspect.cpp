// Dispatch: the command word, then its options and files. Every mistake on the command line is
// one line on err and the Usage status; nothing is opened before the line is known to be good.
#include "inspect/inspect.h"

#include "inspect/commands.h"
#include "inspect/exit_status.h"
#include "inspect/store_source.h"
#include "inspect/version.h"
#include "service/service_store_format.h"

namespace {

// Returns the status so that a caller can report the mistake and leave in one statement. The hint
// is appended here, so message comes without a closing stop.
int UsageError(Output& err, const std::string& message) {
  PrintError(err, message + "; 'tarvenix-inspect help' shows the usage");
  return exit_status::Usage;
}

// A lone "-" is not an option, which lets load receive it as the name for standard input. An empty
// word counts as a file name too.
bool LooksLikeOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The names must match exactly, in lower case; on false, format keeps its value.
bool ParseFormat(const std::string& name, ListFormat& format) {
  if (name == "table") {
    format = ListFormat::Table;
  } else if (name == "tsv") {
    format = ListFormat::Tsv;
  } else if (name == "json") {
    format = ListFormat::Json;
  } else {
    return false;
  }
  return true;
}

// The words after the command: --format (list only) and at most maxFiles file names.
struct Words {
  ListFormat format = ListFormat::Table;
  std::vector<std::string> files;
};

// Needs at least the command word in args, which RunInspect ensures. On false the message is
// already printed and status holds what to return; on true status is untouched.
bool ParseWords(const std::vector<std::string>& args, bool takesFormat, size_t maxFiles,
                Words& words, Output& err, int& status) {
  const std::string& command = args[0];
  bool options = true;  // until "--": every word after it is a file name, "-x" or "--format" too
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (!options) {
      words.files.push_back(word);
    } else if (word == "--") {
      // Only the first "--" is taken as the end of the options; a second one is a file name.
      options = false;
    } else if (takesFormat && (word == "--format" || word.rfind("--format=", 0) == 0)) {
      // This must come before the general option test, which would match "--format" as well. A
      // command without formats skips it, so "check --format=json" is reported as an unknown
      // option.
      std::string name;
      if (word == "--format") {
        if (i + 1 == args.size()) {
          status = UsageError(err, "--format needs a value: table, tsv or json");
          return false;
        }
        // Moving i on keeps the value from being read again as a file name. The next word is taken
        // whatever it is, so "--format --" complains about the format '--'. When the option is
        // repeated, the last one wins.
        name = args[++i];
      } else {
        // "--format=" has nine characters. With nothing after it the name is empty, and
        // ParseFormat refuses it.
        name = word.substr(9);
      }
      if (!ParseFormat(name, words.format)) {
        status = UsageError(err, "unknown format '" + name + "': table, tsv or json");
        return false;
      }
    } else if (LooksLikeOption(word)) {
      status = UsageError(err, command + ": unknown option '" + word + "'");
      return false;
    } else {
      words.files.push_back(word);
    }
  }
  // Only the upper limit is checked here; the commands that need files check for too few in
  // RunInspect. Since the count waits for the end of the loop, a bad option is reported before a
  // surplus file.
  if (words.files.size() > maxFiles) {
    status = UsageError(err, command + ": too many file names");
    return false;
  }
  return true;
}

}  // namespace

// The literals are joined without anything between them, so each needs its own "\n". The commands,
// defaults and statuses are written out by hand and must follow any change to the dispatch or to
// exit_status.h.
const char* HelpText() {
  // Every line fits a terminal of 80 columns.
  return "tarvenix-inspect: looks into a TARVENIX service store without changing it.\n"
         "\n"
         "Usage:\n"
         "  tarvenix-inspect list [--format table|tsv|json] [FILE]\n"
         "      the service entries in chain order, one line each\n"
         "  tarvenix-inspect check [FILE]\n"
         "      every problem of the file, with where it lies\n"
         "  tarvenix-inspect stat [FILE]\n"
         "      sizes and counts, and what a compaction would give back\n"
         "  tarvenix-inspect dump [FILE]\n"
         "      every record's id and bytes, as text\n"
         "  tarvenix-inspect load DUMPFILE NEWSTORE\n"
         "      makes the new store NEWSTORE, which must not exist, from a dump;\n"
         "      DUMPFILE - reads the dump from standard input\n"
         "  tarvenix-inspect recover DAMAGED NEW\n"
         "      makes the new store NEW from every record of DAMAGED that can be read\n"
         "      whole; says what it leaves out; NEW must not exist\n"
         "  tarvenix-inspect merge-preview [--format table|tsv|json] SOURCE [DIRECTORY]\n"
         "      what tarvenix MERGE SOURCE [DIRECTORY] would do, entry by entry\n"
         "  tarvenix-inspect diff [--format table|tsv|json] A B\n"
         "      the entries of stores A and B matched by connection name, and how they\n"
         "      differ\n"
         "  tarvenix-inspect help\n"
         "      this text\n"
         "  tarvenix-inspect --version\n"
         "      the version of this tarvenix\n"
         "\n"
         "FILE is svcmgr.ini in the current directory unless given. After --, every\n"
         "word is a file name, even one that begins with -. Only load and recover write,\n"
         "and only the new file that they create. Results go to standard output,\n"
         "messages to standard error.\n"
         "\n"
         "Exit status:\n"
         "  0  done; check: the store is sound; merge-preview, diff: no difference\n"
         "  1  check found problems; merge-preview: the merge would change an entry;\n"
         "     diff: the stores differ\n"
         "  2  usage error (also when no command is given)\n"
         "  3  a file is missing, unreadable, in use by a writer, not a store, or not\n"
         "     writable; the output could not be written; memory ran out;\n"
         "     merge-preview: the merge would fail\n"
         "  4  load: the dump is malformed, or its records do not fit in one store;\n"
         "     recover: the records kept do not fit in one store\n";
}

int RunInspect(const std::vector<std::string>& args, platform::Env& env, Input& in, Output& out,
               Output& err) {
  // A missing command prints the help like "help" does, but returns Usage so that a script can
  // tell it from success.
  if (args.empty()) {
    out.Write(HelpText());
    return exit_status::Usage;
  }
  const std::string& command = args[0];
  // Words after a help command are ignored, whereas --version refuses them.
  if (command == "help" || command == "--help" || command == "-h") {
    out.Write(HelpText());
    return exit_status::Ok;
  }
  if (command == "--version") {
    if (args.size() > 1) return UsageError(err, "--version takes no arguments");
    // The two macros must expand to string literals, since they are joined with their neighbours
    // at compile time.
    out.Write("tarvenix-inspect " TARVENIX_VERSION "\n" TARVENIX_COPYRIGHT_NOTICE);
    return exit_status::Ok;
  }

  const bool isLoad = command == "load";
  const bool isRecover = command == "recover";
  const bool isPreview = command == "merge-preview";
  const bool isDiff = command == "diff";
  // Every name accepted here needs its own branch below, because the last line runs dump for
  // whatever is left. A command added only to this list would silently dump the store.
  const bool known = isLoad || isPreview || isDiff || command == "list" || command == "check" ||
                     command == "stat" || command == "dump" || isRecover;
  if (!known) return UsageError(err, "unknown command '" + command + "'");

  Words words;
  int status = exit_status::Ok;
  const bool takesFormat = command == "list" || isPreview || isDiff;
  // For merge-preview the second name is optional, for the other three with a limit of 2 it is
  // required; the branches below tell these cases apart.
  const size_t maxFiles = isLoad || isRecover || isPreview || isDiff ? 2 : 1;
  if (!ParseWords(args, takesFormat, maxFiles, words, err, status)) return status;
  if (isLoad) {
    // ParseWords lets through fewer names than the limit, so this must stand before files[0] and
    // files[1] are used. The recover and diff branches do the same.
    if (words.files.size() != 2) return UsageError(err, "load needs DUMPFILE and NEWSTORE");
    // "-" reads the dump from standard input; a store is never written to standard output.
    if (words.files[1] == "-") return UsageError(err, "load: NEWSTORE '-' names no file");
    return RunLoad(env, words.files[0], in, words.files[1], out, err);
  }
  if (isRecover) {
    if (words.files.size() != 2) return UsageError(err, "recover needs DAMAGED and NEW");
    return RunRecover(env, words.files[0], words.files[1], out, err);
  }
  if (isPreview) {
    if (words.files.empty()) return UsageError(err, "merge-preview needs SOURCE [DIRECTORY]");
    // A null pointer tells RunMergePreview that no directory was given. Otherwise it points into
    // words, which outlives the call.
    const std::string* directory = words.files.size() == 2 ? &words.files[1] : nullptr;
    return RunMergePreview(env, words.files[0], directory, words.format, out, err);
  }
  if (isDiff) {
    if (words.files.size() != 2) return UsageError(err, "diff needs two stores, A and B");
    return RunDiff(env, words.files[0], words.files[1], words.format, out, err);
  }
  // Only list, check, stat and dump get this far. They take at most one file and share the default
  // name, which is relative to the current directory.
  const std::string path = words.files.empty() ? service_store::FileName : words.files[0];
  if (command == "list") return RunList(env, path, words.format, out, err);
  if (command == "check") return RunCheck(env, path, out, err);
  if (command == "stat") return RunStat(env, path, out, err);
  return RunDump(env, path, out, err);
}
