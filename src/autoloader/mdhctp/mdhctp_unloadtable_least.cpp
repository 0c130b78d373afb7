// The least unload table the fetcher meets until the unload table's own
// processor is in: it never stands tilted.

#include "autoloader/mdhctp/mdhctp_unloadtable.h"

u16 MDHCTPUNLOADTABLE_UntiltForFetcher() {
    return 0;
}

u16 MDHCTPUNLOADTABLE_UntiltForBackbone() {
    return 0;
}
