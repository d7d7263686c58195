// The process-wide counter mixed into every new record id, shared by all stores of the process.
// It starts at 0, is never stored and never reset, so ids made in one process never repeat a
// candidate even within one tick.
#pragma once

#include <cstdint>

extern uint32_t idCounter;
