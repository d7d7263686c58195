// The service entry's layout, for the tool's commands.
#pragma once

#include "store/format/service_entry.h"
