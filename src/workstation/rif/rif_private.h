// RIF internals shared by its source files.
#pragma once

#include "host/kernel.h"
#include "host/types.h"

struct RifState {
    NU_PARTITION_POOL pool;
    u16 in_use;
    u16 max_used;
};

extern RifState g_rif;
