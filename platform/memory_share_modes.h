// The share modes of one file that lives in memory (the in-memory Env's and the overlay's): which
// opens hold it now, and whether one more may. The rules are the store's own: a ReadWrite open
// keeps every other opener out, ReadOnly opens share the file with each other but not with a
// writer. The caller holds its Env's lock around every call.
#pragma once

#include "platform/file.h"

namespace platform {

class MemoryShareModes {
 public:
  // Takes the file in mode when no open holds it against that mode. False: held (HeldHere).
  bool TryTake(OpenMode mode) {
    if (mode == OpenMode::ReadWrite ? (writer_ || readers_ > 0) : writer_) return false;
    if (mode == OpenMode::ReadWrite) {
      writer_ = true;
    } else {
      ++readers_;
    }
    return true;
  }
  // Gives up an open of mode taken before.
  void Release(OpenMode mode) {
    if (mode == OpenMode::ReadWrite) {
      writer_ = false;
    } else {
      --readers_;
    }
  }
  // Whether any open holds the file (a file held open cannot be removed or replaced).
  bool Held() const { return writer_ || readers_ > 0; }

 private:
  int readers_ = 0;      // ReadOnly opens now
  bool writer_ = false;  // a ReadWrite (or created) open now
};

}  // namespace platform
