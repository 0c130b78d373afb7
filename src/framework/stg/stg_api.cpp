// Storage operations. For now configuration is accepted and does nothing.

#include "framework/stg/stg.h"

u16 STG_Configure(u16, const StgIndexConfig*) {
    return 0;
}
