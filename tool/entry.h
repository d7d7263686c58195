// The tool's entry: one command from the command line, its one line of outcome, the exit status.
#pragma once

#include "platform/env.h"

// Runs the command of argv and returns the exit status. env null: the real operating system.
int RunTool(int argc, char** argv, platform::Env* env = nullptr);
