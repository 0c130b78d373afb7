// This product's carriage operations.

#include "framework/vbs/vbs.h"
#include "plot/mpc/mpc_module.h"
#include "plot/mpc/mpc_private.h"

u16 MPCCTPCAR_EdgeDetectErrorGet(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPCAR_EdgeDetectErrorGet");
    return MPCCAR_EdgeError();
}

u16 MPCCTPCAR_EdgeInitialize(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_EdgeInitialize", event);
}

u16 MPCCTPCAR_EdgePositionGet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_EdgePositionGet", event);
}

u16 MPCCTPCAR_EdgeSearchRangeUpdate(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_EdgeSearchRangeUpdate", event);
}

u16 MPCCTPCAR_FocusToSlaveOffset(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_FocusToSlaveOffset", event);
}

u16 MPCCTPCAR_FocusToSlaveStart(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_FocusToSlaveStart", event);
}

u16 MPCCTPCAR_ImageEndCheck(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_ImageEndCheck", event);
}

u16 MPCCTPCAR_ImageStartPosition(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_ImageStartPosition", event);
}

u16 MPCCTPCAR_ImagingWindowSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_ImagingWindowSet", event);
}

u16 MPCCTPCAR_LastImageSwathCheck(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPCAR_LastImageSwathCheck");
    // The swath after the last of the data path's total ends imaging.
    const MPCCAR_Data* car = MPCCAR_DataGet();
    if (car->swath != car->swaths + 1) {
        return 0;
    }
    VBS_Printf(MPC_VBS_SERVICE, "Last image swath completed\n");
    return MPC_ERR_NO;
}

u16 MPCCTPCAR_MediaAwayEdgeCheck(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_MediaAwayEdgeCheck", event);
}

u16 MPCCTPCAR_PlotInitialize(MsgRecord*, u32 event) {
    // The event is the one each swath posts once the carriage runs.
    MPCUTIL_ActionTrace("MPCCTPCAR_PlotInitialize");
    MPCCAR_PlotSetup(event);
    return 0;
}

u16 MPCCTPCAR_SearchCountIncrement(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPCAR_SearchCountIncrement");
    return MPCCAR_SearchCountNext();
}

u16 MPCCTPCAR_SearchCountReset(MsgRecord*, u32 event) {
    MPCCAR_SearchCountClear();
    return MPCUTIL_ActionComplete("MPCCTPCAR_SearchCountReset", event);
}

u16 MPCCTPCAR_SlaveEdgeSearchPosition(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_SlaveEdgeSearchPosition", event);
}

u16 MPCCTPCAR_StatusLightCheck(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPCAR_StatusLightCheck", event);
}
