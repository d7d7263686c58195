// The first failure of a store's run: what happened, to which file, and the system's reason.
// The store prints nothing; the program that runs it tells its user from this.
#pragma once

#include <string>

#include "platform/system_error.h"

struct Failure {
  const char* what = nullptr;  // null: nothing has failed; else a fixed text ("cannot write")
  std::string file;            // the path as the store was given it, or its journal's
  platform::SystemError error;
  // The file itself is at fault, not the system: it is a store whose header, chain or index
  // points where the file does not go. A program tells its user how to look into it.
  bool damaged = false;

  bool Happened() const { return what != nullptr; }
};

// Records the failure in failure (when there is one) unless it holds one already: the first
// failure is the cause, whatever fails after it is mostly its consequence (a rollback after a
// failed write, a closed file that the next operation finds).
inline void NoteFailure(Failure* failure, const char* what, const std::string& file,
                        platform::SystemError error) {
  if (!failure || failure->Happened()) return;
  failure->what = what;
  failure->file = file;
  failure->error = error;
}

// Records, as NoteFailure does, a failure that the store file's own damage caused.
inline void NoteDamage(Failure* failure, const char* what, const std::string& file) {
  if (!failure || failure->Happened()) return;
  NoteFailure(failure, what, file, platform::SystemError{});
  failure->damaged = true;
}
