// Which files this process holds open through DefaultEnv, so that a refused open can tell
// "another open of this process holds it" (HeldHere) from "another process holds it" (Busy).
// The operating system only says "sharing violation"; the caller must know whom to wait for,
// since waiting for itself would never end. Internal to the platform layer; portable code shared
// by the POSIX and the Win32 Env.
#pragma once

#include <cstdint>
#include <mutex>

namespace platform {

// What names one file on one volume, whatever path it was opened by: (st_dev, st_ino) on POSIX,
// (volume serial number, file index) on Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
};

// The registry, locked for as long as this object lives. Taking a share mode and recording it,
// giving it up and forgetting it, or being refused and asking who holds the file, are each done
// under one such lock, so that another thread of this process never sees a held file that is
// not recorded yet, or a recorded one that is no longer held.
class HeldFiles {
 public:
  HeldFiles();
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;

  // One more open of this process holds the file.
  void Add(const FileIdentity& file);
  // One open fewer holds it (after that open has been closed).
  void Release(const FileIdentity& file);
  // Whether any open of this process holds the file now.
  bool Contains(const FileIdentity& file) const;

 private:
  std::lock_guard<std::mutex> guard_;
};

}  // namespace platform
