// An in-memory Env: files live in a map by path, and opens keep the same share-mode rules as the
// real platforms. The companion runs its dry runs (a compaction on a copy of a store, the
// writing of a loaded store) in one, so that the file it reads is never touched; the env must
// outlive every file it has handed out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/memory_file_registry.h"

namespace platform {

class MemoryEnv : public Env {
 public:
  MemoryEnv();
  ~MemoryEnv() override;
  MemoryEnv(const MemoryEnv&) = delete;
  MemoryEnv& operator=(const MemoryEnv&) = delete;

  // A second open that the share modes refuse reports HeldHere (both are opens of this env, as
  // of one process).
  std::unique_ptr<File> OpenExisting(const std::string& path, OpenMode mode,
                                     OpenError& error) override;
  // One step, as the real ones are atomic: the file appears with exactly contents, or nothing
  // appears at all.
  std::unique_ptr<File> CreateNew(const std::string& path, const uint8_t* contents, uint32_t size,
                                  OpenError& error) override;
  // Fails (false) while any open of this env holds the file, as Windows refuses to delete a file
  // that is open.
  bool RemoveFile(const std::string& path) override;
  // 0 at first; SleepMilliseconds advances it.
  uint32_t Tick() override;
  // Returns at once, advancing the tick by ms.
  void SleepMilliseconds(uint32_t ms) override;

  // Every path where a file exists, sorted.
  std::vector<std::string> Paths() const;
  bool Exists(const std::string& path) const;
  // The file's current bytes; empty when it does not exist.
  std::vector<uint8_t> Contents(const std::string& path) const;
  // Creates or replaces the file with bytes. Open handles see the new bytes.
  void SetContents(const std::string& path, const std::vector<uint8_t>& bytes);
  // Removes the path. Handles still open keep working on the detached file.
  void Remove(const std::string& path);

 private:
  class MemoryFile;
  struct FileState;

  MemoryFileRegistry<FileState> files_;
};

}  // namespace platform
