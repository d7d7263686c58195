// What a program of this tool does when memory runs out. The programs are built without
// exceptions, so a std::bad_alloc thrown by an allocation would find no handler and abort the
// process (SIGABRT, status 134) with nothing said; the handler set here ends it with one line and
// a status of the program's own instead.
#pragma once

namespace platform {

// From now on an allocation that cannot be had writes "PROGRAM: out of memory" as one line on
// standard error and ends the process with status, what standard output holds so far flushed;
// so does anything else that would end it by an exception nobody catches, with its own line.
// program must stay valid for the life of the process.
void EndOnOutOfMemory(const char* program, int status);

}  // namespace platform
