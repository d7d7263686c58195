// The one file abstraction the store writes through: whole-count transfers at absolute 32-bit
// positions, flush, size and end-of-file. Each operating system has its own implementation, and
// the tests have an in-memory one that can be told to fail.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/system_error.h"

namespace platform {

// How a file is opened. The access right and the share mode come as a pair, because the store's
// exclusion rules rest on them:
// - ReadOnly: reading only; other readers may open the file too, writers are kept out.
// - ReadWrite: reading and writing; every other opener is kept out, in this process as well.
enum class OpenMode { ReadOnly, ReadWrite };

// Why an open or a create did not give a file.
enum class OpenError {
  None,
  NotFound,  // nothing exists at the path
  Busy,      // the file exists but another process holds it (sharing violation)
  HeldHere,  // the file exists but another open of this same process holds it
  Exists,    // a create found something at the path already
  Other,     // anything else: a permission, a directory of that name, an I/O error
};

// Bytes of a file mapped into memory for reading; unmapped when destroyed.
class MappedBytes {
 public:
  virtual ~MappedBytes() = default;
  virtual const uint8_t* Data() const = 0;
  // Brings the pages of [offset, offset + length) in from the disk before anybody looks at them,
  // where the system can: a page it cannot read is then this false result rather than a signal
  // at the first look, and the caller reads those bytes through the file, which says why. Pages
  // nobody asks for are never read, so a sparse or mostly free file costs what is looked at.
  // True where the system has no such call (the default): the pages come in as they are looked
  // at.
  virtual bool BringIn(uint32_t /*offset*/, uint32_t /*length*/) { return true; }
  // Whether bytes written through the file show in the mapping as soon as the write returns
  // (one cache behind both). Where they may not (the default), the caller reads written bytes
  // through the file.
  virtual bool ShowsWrites() const { return false; }
};

class File {
 public:
  virtual ~File() = default;

  // Reads exactly count bytes at offset. False when fewer arrived (a short read is a failure).
  virtual bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) = 0;
  // Writes exactly count bytes at offset, growing the file when needed. False on a short write.
  virtual bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) = 0;
  // Hands everything written so far to the disk. A false result must never be retried.
  virtual bool Flush() = 0;
  // The file's size. False when it cannot be had or does not fit 32 bits.
  virtual bool GetSize(uint32_t& size) = 0;
  // Sets the end of the file at size, growing or cutting it.
  virtual bool SetEnd(uint32_t size) = 0;

  // The file's first size bytes mapped into memory for reading, where the system can map them;
  // null otherwise (the default), and the caller reads instead. The bytes read as ReadAt would
  // give them only until something writes to the file or cuts it, so the caller drops the
  // mapping before it writes or cuts through this File. The file must hold at least size bytes.
  virtual std::unique_ptr<MappedBytes> MapForReading(uint32_t /*size*/) { return nullptr; }

  // The system's reason for the failure of the last call above, when it was a failure and the
  // system gave one; a File that cannot tell says nothing (the default).
  virtual SystemError LastError() const { return SystemError{}; }
};

}  // namespace platform
