// The overlay's files: the real file's bytes below, the pages written through the overlay on
// top, and the share-mode bookkeeping of the platforms.
#include "platform/overlay_env.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/memory_share_modes.h"

namespace platform {

namespace {

constexpr uint32_t PageSize = 4096;
// The pieces a filled create asks its filler for.
constexpr uint32_t FillPiece = 64u << 10;

}  // namespace

struct OverlayEnv::FileState {
  std::unique_ptr<File> base;  // null for a file made in the overlay
  // Bytes [0, fromBase) that no page holds come from base; the rest read as zeros. A cut moves
  // it down, and nothing moves it up again: space grown later is new space.
  uint32_t fromBase = 0;
  uint32_t size = 0;
  // The changed pages by number. A page's bytes at or behind size are zeros.
  std::map<uint32_t, std::unique_ptr<uint8_t[]>> pages;
  MemoryShareModes shares;

  // n bytes at offset as the file holds them without its pages.
  bool ReadUnder(uint32_t offset, uint8_t* data, uint32_t n) const {
    const uint32_t fromFile = offset < fromBase ? std::min(n, fromBase - offset) : 0;
    if (fromFile > 0 && !base->ReadAt(offset, data, fromFile)) return false;
    std::memset(data + fromFile, 0, n - fromFile);
    return true;
  }

  bool Read(uint32_t offset, uint8_t* data, uint32_t count) const {
    if (static_cast<uint64_t>(offset) + count > size) return false;
    uint64_t at = offset;
    const uint64_t end = at + count;
    while (at < end) {
      const uint32_t number = static_cast<uint32_t>(at / PageSize);
      auto page = pages.lower_bound(number);
      uint64_t stop = end;
      if (page != pages.end() && page->first == number) {
        stop = std::min<uint64_t>(end, (static_cast<uint64_t>(number) + 1) * PageSize);
        std::memcpy(data + (at - offset), page->second.get() + at % PageSize, stop - at);
      } else {
        // Everything up to the next changed page comes from below in one read.
        if (page != pages.end()) {
          stop = std::min<uint64_t>(end, static_cast<uint64_t>(page->first) * PageSize);
        }
        if (!ReadUnder(static_cast<uint32_t>(at), data + (at - offset),
                       static_cast<uint32_t>(stop - at))) {
          return false;
        }
      }
      at = stop;
    }
    return true;
  }

  bool Write(uint32_t offset, const uint8_t* data, uint32_t count) {
    if (static_cast<uint64_t>(offset) + count > 0xFFFFFFFFu) return false;
    uint64_t at = offset;
    const uint64_t end = at + count;
    while (at < end) {
      const uint32_t number = static_cast<uint32_t>(at / PageSize);
      const uint64_t pageStart = static_cast<uint64_t>(number) * PageSize;
      std::unique_ptr<uint8_t[]>& page = pages[number];
      if (!page) {
        page.reset(new uint8_t[PageSize]);
        const uint32_t held =
            pageStart < size ? static_cast<uint32_t>(std::min<uint64_t>(PageSize, size - pageStart))
                             : 0;
        std::memset(page.get() + held, 0, PageSize - held);
        if (held > 0 && !ReadUnder(static_cast<uint32_t>(pageStart), page.get(), held)) {
          pages.erase(number);
          return false;
        }
      }
      const uint64_t stop = std::min<uint64_t>(end, pageStart + PageSize);
      std::memcpy(page.get() + (at - pageStart), data + (at - offset), stop - at);
      at = stop;
    }
    size = static_cast<uint32_t>(std::max<uint64_t>(size, end));
    return true;
  }

  void SetEnd(uint32_t newSize) {
    if (newSize < size) {
      const uint32_t keep =
          static_cast<uint32_t>((static_cast<uint64_t>(newSize) + PageSize - 1) / PageSize);
      pages.erase(pages.lower_bound(keep), pages.end());
      auto last = pages.find(newSize / PageSize);
      if (last != pages.end()) {
        std::memset(last->second.get() + newSize % PageSize, 0, PageSize - newSize % PageSize);
      }
      fromBase = std::min(fromBase, newSize);
    }
    size = newSize;
  }
};

class OverlayEnv::OverlayFile : public File {
 public:
  OverlayFile(std::mutex& lock, std::shared_ptr<FileState> state, OpenMode mode)
      : lock_(lock), state_(std::move(state)), mode_(mode) {}

  ~OverlayFile() override {
    std::lock_guard<std::mutex> guard(lock_);
    state_->shares.Release(mode_);
  }

  bool ReadAt(uint32_t offset, uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(lock_);
    return state_->Read(offset, data, count);
  }

  bool WriteAt(uint32_t offset, const uint8_t* data, uint32_t count) override {
    std::lock_guard<std::mutex> guard(lock_);
    return mode_ == OpenMode::ReadWrite && state_->Write(offset, data, count);
  }

  // Nothing here goes to a disk: whatever was written is as durable as it will ever be.
  bool Flush() override { return mode_ == OpenMode::ReadWrite; }

  bool GetSize(uint32_t& size) override {
    std::lock_guard<std::mutex> guard(lock_);
    size = state_->size;
    return true;
  }

  bool SetEnd(uint32_t size) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (mode_ != OpenMode::ReadWrite) return false;
    state_->SetEnd(size);
    return true;
  }

  // While nothing lies over the real file, the file's own mapping shows what a read here gives.
  // What is written through the overlay from then on never reaches the real file, so the
  // mapping never shows it.
  std::unique_ptr<MappedBytes> MapForReading(uint32_t size) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!state_->base || !state_->pages.empty() || size > state_->fromBase) return nullptr;
    std::unique_ptr<MappedBytes> real = state_->base->MapForReading(size);
    if (!real) return nullptr;
    return std::unique_ptr<MappedBytes>(new BaseMapping(std::move(real)));
  }

 private:
  class BaseMapping : public MappedBytes {
   public:
    explicit BaseMapping(std::unique_ptr<MappedBytes> real) : real_(std::move(real)) {}
    const uint8_t* Data() const override { return real_->Data(); }
    bool BringIn(uint32_t offset, uint32_t length) override {
      return real_->BringIn(offset, length);
    }

   private:
    std::unique_ptr<MappedBytes> real_;
  };

  std::mutex& lock_;
  std::shared_ptr<FileState> state_;
  OpenMode mode_;
};

OverlayEnv::OverlayEnv()
    : files_([this](const std::shared_ptr<FileState>& state, OpenMode mode) {
        return std::unique_ptr<File>(new OverlayFile(files_.Lock(), state, mode));
      }) {}
OverlayEnv::~OverlayEnv() = default;

bool OverlayEnv::Attach(const std::string& path, std::unique_ptr<File> base) {
  uint32_t size = 0;
  if (!base || !base->GetSize(size)) return false;
  std::lock_guard<std::mutex> guard(files_.Lock());
  auto& files = files_.HeldFiles();
  auto found = files.find(path);
  if (found != files.end() && found->second->shares.Held()) {
    return false;
  }
  auto state = std::make_shared<FileState>();
  state->base = std::move(base);
  state->fromBase = size;
  state->size = size;
  files[path] = std::move(state);
  return true;
}

std::unique_ptr<File> OverlayEnv::OpenExisting(const std::string& path, OpenMode mode,
                                               OpenError& error) {
  return files_.OpenExisting(path, mode, error);
}

std::unique_ptr<File> OverlayEnv::CreateNew(const std::string& path, const uint8_t* contents,
                                            uint32_t size, OpenError& error) {
  return CreateNewFilled(
      path, size,
      [contents](uint32_t offset, uint8_t* data, uint32_t n) {
        std::memcpy(data, contents + offset, n);
        return true;
      },
      error);
}

std::unique_ptr<File> OverlayEnv::CreateNewFilled(const std::string& path, uint32_t size,
                                                  const ContentsFiller& fill, OpenError& error) {
  if (files_.Exists(path)) {
    error = OpenError::Exists;
    return nullptr;
  }
  // The new file is nobody else's until it is published, and the filler may well read another
  // file of this env: it is filled without the lock.
  auto state = std::make_shared<FileState>();
  std::vector<uint8_t> piece(std::min(size, FillPiece));
  for (uint32_t offset = 0; offset < size;) {
    const uint32_t n = std::min(size - offset, FillPiece);
    if (!fill(offset, piece.data(), n) || !state->Write(offset, piece.data(), n)) {
      error = OpenError::Other;
      return nullptr;
    }
    offset += n;
  }
  return files_.Publish(path, state, error);
}

bool OverlayEnv::RemoveFile(const std::string& path) { return files_.Remove(path); }

uint32_t OverlayEnv::Tick() { return files_.Tick(); }

void OverlayEnv::SleepMilliseconds(uint32_t ms) { files_.Sleep(ms); }

bool OverlayEnv::Exists(const std::string& path) const { return files_.Exists(path); }

std::vector<std::string> OverlayEnv::Paths() const { return files_.Paths(); }

uint64_t OverlayEnv::HeldBytes(const std::string& path) const {
  std::lock_guard<std::mutex> guard(files_.Lock());
  auto found = files_.HeldFiles().find(path);
  return found == files_.HeldFiles().end() ? 0 : found->second->pages.size() * uint64_t(PageSize);
}

}  // namespace platform
