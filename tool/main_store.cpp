// mainStore.
#include "tool/main_store.h"

// Null until a command such as MERGE sets it, and again after deletion.
RecordStore* mainStore = nullptr;
