// The sample services and the store images made of them.
#include "fuzz/sample_stores.h"

#include "store/id_counter.h"
#include "tool/main_store.h"
#include "tool/service_entry.h"

namespace fuzz {
namespace {

std::string Join(const std::vector<std::string>& words) {
  std::string line;
  for (size_t i = 0; i < words.size(); ++i) line += (i ? " " : "") + words[i];
  return line;
}

}  // namespace

std::vector<std::string> SampleService::Arguments(const std::string& command) const {
  std::vector<std::string> args = {command, std::to_string(gather.size()),
                                   std::to_string(service.size()), name};
  args.insert(args.end(), gather.begin(), gather.end());
  args.insert(args.end(), service.begin(), service.end());
  args.push_back(dll);
  args.push_back(std::to_string(attribs));
  args.push_back(std::to_string(bitmap));
  args.push_back(std::to_string(text));
  return args;
}

const std::vector<SampleService>& MainServices() {
  static const std::vector<SampleService> services = {
      {"mail", {"gw.exe", "-p", "5"}, {"svc.exe"}, "mail.dll", 1, 2, 3},
      {"news", {"news.exe"}, {"nsvc.exe", "-q"}, "news.dll", 0, 7, 11},
      {"print", {"pg.exe"}, {"ps.exe"}, "print.dll", -1, 0, 2147483647},
  };
  return services;
}

const std::vector<SampleService>& SourceServices() {
  static const std::vector<SampleService> services = {
      {"news", {"news2.exe"}, {"nsvc.exe"}, "news.dll", 4, 5, 6},
      {"fax", {"fx.exe", "/s"}, {"fsvc.exe", "/r", "1"}, "fax.dll", 9, 8, 7},
  };
  return services;
}

Bytes EntryOf(const SampleService& s) {
  Bytes entry(service_entry::Size);
  BuildServiceEntry(entry.data(), static_cast<int32_t>(s.gather.size()),
                    static_cast<int32_t>(s.service.size()), s.name.c_str(), Join(s.gather).c_str(),
                    Join(s.service).c_str(), s.dll.c_str(), s.attribs, s.bitmap, s.text, s.text,
                    s.text);
  return entry;
}

Bytes StoreImageOfRecords(const std::vector<Bytes>& records) {
  // The ids come from the tick (0 in a MemoryEnv) and the process-wide counter: from 0 the
  // image is the same whenever it is made.
  idCounter = 0;
  platform::MemoryEnv env;
  {
    std::unique_ptr<RecordStore> store = OpenToolStore(env, false);
    for (const Bytes& record : records) {
      store->Add(record.data(), static_cast<uint32_t>(record.size()));
    }
  }
  return env.Contents(tool_store::FileName);
}

Bytes StoreImageOf(const std::vector<SampleService>& services) {
  std::vector<Bytes> entries;
  for (const SampleService& service : services) entries.push_back(EntryOf(service));
  return StoreImageOfRecords(entries);
}

Bytes OddSourceImage() {
  return StoreImageOfRecords({Bytes{'s', 'h', 'o', 'r', 't'}, EntryOf(SourceServices()[1]), {}});
}

}  // namespace fuzz
