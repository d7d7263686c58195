// The new stores the companion makes (load, recover): built in memory by the store's own writes,
// then created in one step that never replaces a file, so that a new store appears whole under
// its name or not at all.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "inspect/output.h"
#include "platform/env.h"
#include "store/record_store.h"

// The image of a store of entriesPerBlock slots a block that fill writes into. False when fill
// returns false or the store cannot be made.
bool BuildStoreImage(uint32_t entriesPerBlock, const std::function<bool(RecordStore&)>& fill,
                     std::vector<uint8_t>& image);

// Creates path holding image. Returns exit_status::Ok, or, after one line on err, FileUnusable:
// the name exists already (command makes only a new store) or the file cannot be created.
int CreateNewStore(platform::Env& env, const std::string& path, const std::vector<uint8_t>& image,
                   const char* command, Output& err);
