// Storage start-up. For now no store is attached: the stores stay absent
// until the record store is written.

#include "framework/stg/stg.h"

void STG_Initialize(u32) {}
