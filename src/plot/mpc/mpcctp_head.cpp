// This product's head operations.

#include "plot/mpc/mpc_module.h"

u16 MPCCTPHEAD_FocusLearnCountSet(MsgRecord*, u32 event) {
    MPCHEAD_Data* head = MPCHEAD_DataGet();
    head->focus_learns = head->focus_learn_count;
    return MPCUTIL_ActionComplete("MPCCTPHEAD_FocusLearnCountSet", event);
}

u16 MPCCTPHEAD_FocusStartSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPHEAD_FocusStartSet", event);
}

u16 MPCCTPHEAD_IsEdgeDetectRequired(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPHEAD_IsEdgeDetectRequired");
    return MPC_ERR_NO;
}

u16 MPCCTPHEAD_IsHeadSafe(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPHEAD_IsHeadSafe", event);
}
