// mainStore, the store of "svcmgr.ini" that the commands work on while it exists.
#pragma once

#include "store/record_store.h"
#include "store/service_store.h"

// The tool's own name for the stores it makes (service_store's values and MakeStore).
namespace tool_store = service_store;

extern RecordStore* mainStore;
