// The companion's commands. Each reads what it needs through env, writes its result to out and
// its one-line messages to err, and returns the exit status (exit_status.h).
#pragma once

#include <string>

#include "inspect/input.h"
#include "inspect/output.h"
#include "platform/env.h"

enum class ListFormat { Table, Tsv, Json };

// One line (row, object) per record in chain order, read as a service entry.
int RunList(platform::Env& env, const std::string& path, ListFormat format, Output& out,
            Output& err);
// Every problem of the file, then a summary line; ProblemsFound unless the store is sound.
int RunCheck(platform::Env& env, const std::string& path, Output& out, Output& err);
// Sizes and counts, and what a compaction would give back.
int RunStat(platform::Env& env, const std::string& path, Output& out, Output& err);
// Every record's id and bytes as text (dump_format.h).
int RunDump(platform::Env& env, const std::string& path, Output& out, Output& err);
// Makes the new store storePath from a dump, read from in when dumpPath is "-"; refuses a
// storePath that exists.
int RunLoad(platform::Env& env, const std::string& dumpPath, Input& in,
            const std::string& storePath, Output& out, Output& err);
// Makes the new store newPath from every record of the damaged store damagedPath that can be
// read whole; one line on err for each record or block left out. Refuses a newPath that exists.
int RunRecover(platform::Env& env, const std::string& damagedPath, const std::string& newPath,
               Output& out, Output& err);
// What MERGE SOURCE (directory null) or MERGE SOURCE DIRECTORY would do, entry by entry, worked
// out on in-memory copies; ProblemsFound when it would change an entry.
int RunMergePreview(platform::Env& env, const std::string& source, const std::string* directory,
                    ListFormat format, Output& out, Output& err);
// The entries of two stores matched by connection name; ProblemsFound when they differ.
int RunDiff(platform::Env& env, const std::string& pathA, const std::string& pathB,
            ListFormat format, Output& out, Output& err);
