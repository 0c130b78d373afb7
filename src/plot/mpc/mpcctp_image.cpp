// This product's image operations.

#include "plot/mpc/mpc_module.h"

// Runs the shared dimension computation with true and the given event, and returns its status.
u16 MPCCTPIMAGE_DimensionDataSet(MsgRecord*, u32 event) {
    MPCUTIL_ActionTrace("MPCCTPIMAGE_DimensionDataSet");
    return MPCIMAGE_DimensionsCompute(true, event);
}
