// mainStore, the store of "svcmgr.ini" that the commands work on while it exists.
#pragma once

#include "store/record_store.h"
#include "store/service_store.h"

extern RecordStore* mainStore;
