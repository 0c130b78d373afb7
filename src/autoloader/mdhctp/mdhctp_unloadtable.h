// The unload table (processor 5): what the other processors ask of it.
#pragma once

#include "host/types.h"

// For the fetcher before it carries a long plate over the unload table: 0
// once the table is untilted, else the reason it is not.
u16 MDHCTPUNLOADTABLE_UntiltForFetcher();
// For the engine before it moves its backbone to a horizontal position:
// 0 once the table is untilted, else the reason it is not.
u16 MDHCTPUNLOADTABLE_UntiltForBackbone();
