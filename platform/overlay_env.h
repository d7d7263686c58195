// OverlayEnv: an Env whose files lie over real files that are only ever read. A file attached
// to it reads as its real file does, until it is written or its end is moved through the
// overlay: those changes are kept in memory, page by page, and never reach the real file. Files
// created through it live in memory alone. The companion runs the store's own code on it (a
// compaction, a journal laid back over a store) without copying the store or touching a byte
// of it, so that its memory follows what is changed, not the size of the file. While nothing
// lies over a real file, a mapping of the overlay's file is the real file's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/memory_file_registry.h"

namespace platform {

class OverlayEnv : public Env {
 public:
  OverlayEnv();
  ~OverlayEnv() override;
  OverlayEnv(const OverlayEnv&) = delete;
  OverlayEnv& operator=(const OverlayEnv&) = delete;

  // Puts a file at path that reads as base does; base is only ever read (ReadAt, GetSize) and
  // is held until the overlay's file is removed or the env destroyed. Replaces a file at path
  // that no handle holds. False, keeping nothing, when base's size cannot be had or path is held.
  bool Attach(const std::string& path, std::unique_ptr<File> base);

  // The share modes are those of the real platforms, within this env: a second opener that
  // the modes refuse gets HeldHere. Nothing here is ever held by another process.
  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override;
  // A file in memory alone; there is no temporary name, so there is nothing to leave behind.
  std::unique_ptr<File> CreateNew(const std::string& path, const uint8_t* contents, uint32_t size,
                                  OpenError& error) override;
  // Takes the pieces as they come, so that they are held once, in the file's pages.
  std::unique_ptr<File> CreateNewFilled(const std::string& path, uint32_t size,
                                        const ContentsFiller& fill, OpenError& error) override;
  // Forgets the file and whatever was written to it; fails while a handle holds it. The real
  // file under it stays as it is.
  bool RemoveFile(const std::string& path) override;
  // A tick that only SleepMilliseconds moves: nothing here ever waits for anyone.
  uint32_t Tick() override;
  void SleepMilliseconds(uint32_t ms) override;

  // Whether a file exists at path in the overlay, and every path where one does, sorted.
  bool Exists(const std::string& path) const;
  std::vector<std::string> Paths() const;
  // The bytes held in memory for the file at path (its changed pages); 0 for none.
  uint64_t HeldBytes(const std::string& path) const;

 private:
  class OverlayFile;
  struct FileState;

  MemoryFileRegistry<FileState> files_;
};

}  // namespace platform
