// The companion's command line: which command, which options and files, and the help text.
#pragma once

#include <string>
#include <vector>

#include "inspect/input.h"
#include "inspect/output.h"
#include "platform/env.h"

// Runs the command of args (the words after the program's name) and returns the exit status.
// Results go to out, messages to err; in is standard input, which load reads for a dump "-".
int RunInspect(const std::vector<std::string>& args, platform::Env& env, Input& in, Output& out,
               Output& err);

// The help text, ending in a line end.
const char* HelpText();
