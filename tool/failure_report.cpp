// The failure line on standard error.
#include "tool/failure_report.h"

#include <cstdio>

#include "platform/text_output.h"

void ReportFailure(const Failure& failure, const std::string& fallbackFile,
                   const char* fallbackWhat) {
  std::string line = "tarvenix: ";
  line += failure.Happened() ? failure.file : fallbackFile;
  line += ": ";
  line += failure.Happened() ? failure.what : fallbackWhat;
  if (failure.Happened() && failure.error.Known()) line += " (" + failure.error.Text() + ")";
  // A damaged store is for the companion to look into, and to salvage from.
  if (failure.Happened() && failure.damaged) {
    line += "; tarvenix-inspect check " + failure.file + " lists what is wrong";
  }
  line += '\n';
  // One write, so that the line never interleaves with another program's on a shared stream; the
  // file named as the user typed it, in the encoding of the console.
  platform::WriteText(stderr, line);
  std::fflush(stderr);
}
