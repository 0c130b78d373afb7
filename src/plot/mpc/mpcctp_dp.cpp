// This product's data-path operations.

#include "plot/mpc/mpc_module.h"

u16 MPCCTPDP_AlignmentSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPDP_AlignmentSet", event);
}

u16 MPCCTPDP_DPReadyDisable(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPDP_DPReadyDisable", event);
}

u16 MPCCTPDP_DPReadyEnable(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPDP_DPReadyEnable", event);
}

u16 MPCCTPDP_SwathCountsSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPDP_SwathCountsSet", event);
}
