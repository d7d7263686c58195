// The service entries and store images the command-line fuzzer starts every run from, shared
// with the corpus generator so that its command lines name entries that really are stored (a
// DEL that finds its entry, a CHANGE that replaces one, a MERGE that meets equal names).
#pragma once

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tests/support/sample_service.h"

namespace fuzz {

using SampleService = support::SampleService;

// Stored in "svcmgr.ini", and the merge source with one name in common with it.
const std::vector<SampleService>& MainServices();
const std::vector<SampleService>& SourceServices();

// A store image holding records (in this chain order), made through RecordStore itself.
Bytes StoreImageOfRecords(const std::vector<Bytes>& records);
// A store image holding the entries of services.
Bytes StoreImageOf(const std::vector<SampleService>& services);

// A merge source with records that are no service entries, as another program may leave them:
// one too short to hold a name, the entry of "fax" (also in SourceServices), and one of no bytes.
Bytes OddSourceImage();

}  // namespace fuzz
