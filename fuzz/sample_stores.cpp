// The sample services and the store images made of them.
#include "fuzz/sample_stores.h"

#include "service/service_store_format.h"
#include "store/id_counter.h"

namespace fuzz {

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

Bytes StoreImageOfRecords(const std::vector<Bytes>& records) {
  // The ids come from the tick (0 in a FaultyEnv) and the process-wide counter: from 0 the
  // image is the same whenever it is made.
  idCounter = 0;
  support::FaultyEnv env;
  {
    std::unique_ptr<RecordStore> store = OpenToolStore(env, false);
    for (const Bytes& record : records) {
      store->Add(record.data(), static_cast<uint32_t>(record.size()));
    }
  }
  return env.Contents(service_store::FileName);
}

Bytes StoreImageOf(const std::vector<SampleService>& services) {
  std::vector<Bytes> entries;
  for (const SampleService& service : services) entries.push_back(service.Entry());
  return StoreImageOfRecords(entries);
}

Bytes OddSourceImage() {
  return StoreImageOfRecords({Bytes{'s', 'h', 'o', 'r', 't'}, SourceServices()[1].Entry(), {}});
}

}  // namespace fuzz
