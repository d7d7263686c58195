// mainStore, the store of "svcmgr.ini" that the commands work on while it exists.
#pragma once

#include "service/service_store.h"
#include "store/record_store.h"

extern RecordStore* mainStore;
