// Least forms of relay operations the console and the service sequences
// name. This machine has no slave board, so none of them is reached in a
// plot: the step actions complete, the settings are kept.

#include "plot/mpc/mpc_module.h"

namespace {

s32 s_slave_edge;

} // namespace

u16 MPCCTPMS_IsEdgeValid(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPMS_IsEdgeValid");
    return MPC_ERR_NO;
}

u16 MPCCTPMS_SlaveCancel(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveCancel", event);
}

u16 MPCCTPMS_SlaveEdgeDetectEnable(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveEdgeDetectEnable", event);
}

u16 MPCCTPMS_SlaveEdgePositionGet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveEdgePositionGet", event);
}

void MPCCTPMS_SlavePlotShiftSet(s32, s32) {}

void MPCCTPMS_SlaveEdgeSet(s32 position) {
    s_slave_edge = position;
}

s32 MPCCTPMS_SlaveEdgeGet() {
    return s_slave_edge;
}
