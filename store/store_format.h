// The store file's layout lives in store/format/store_format.h; this name stays for the code that
// still includes it by its old place.
#pragma once

#include "store/format/store_format.h"
