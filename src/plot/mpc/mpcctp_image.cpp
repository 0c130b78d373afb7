// This product's image operations.

#include "plot/mpc/mpc_module.h"

u16 MPCCTPIMAGE_DimensionDataSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPIMAGE_DimensionDataSet", event);
}
