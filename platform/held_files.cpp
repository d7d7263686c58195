// The registry of held files: a count per file identity behind one process-wide mutex.
#include "platform/held_files.h"

#include <map>
#include <utility>

namespace platform {
namespace {

using Key = std::pair<uint64_t, uint64_t>;

struct Registry {
  std::mutex mutex;
  std::map<Key, uint32_t> holders;
};

// Never destroyed: a File closed during static destruction (a static store, say) still finds
// the registry alive.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

Key KeyOf(const FileIdentity& file) { return Key(file.volume, file.index); }

}  // namespace

HeldFiles::HeldFiles() : guard_(TheRegistry().mutex) {}

void HeldFiles::Add(const FileIdentity& file) { ++TheRegistry().holders[KeyOf(file)]; }

void HeldFiles::Release(const FileIdentity& file) {
  std::map<Key, uint32_t>& holders = TheRegistry().holders;
  auto found = holders.find(KeyOf(file));
  if (found == holders.end()) return;
  if (--found->second == 0) holders.erase(found);
}

bool HeldFiles::Contains(const FileIdentity& file) const {
  return TheRegistry().holders.count(KeyOf(file)) != 0;
}

}  // namespace platform
