// This product's master/slave relay. This machine has one head and no slave
// board: no plot involves a slave, so the slave's share of a step is skipped.

#include "plot/mpc/mpc_module.h"

u16 MPCCTPMS_Initialize() {
    return 0;
}

u16 MPCCTPMS_Setup() {
    return 0;
}

u16 MPCCTPMS_BytesTransferredGet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_BytesTransferredGet", event);
}

u16 MPCCTPMS_DualPlotDisable(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_DualPlotDisable", event);
}

u16 MPCCTPMS_DualPlotEnable(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_DualPlotEnable", event);
}

u16 MPCCTPMS_IsPreviouslyAligned(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPMS_IsPreviouslyAligned");
    return MPC_ERR_NO;
}

u16 MPCCTPMS_IsSlaveEdgeDetect(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPMS_IsSlaveEdgeDetect");
    return MPC_ERR_NO;
}

u16 MPCCTPMS_IsSlaveEdgeDetect1st(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPMS_IsSlaveEdgeDetect1st");
    return MPC_ERR_NO;
}

u16 MPCCTPMS_IsSlaveFocusSeparate(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPMS_IsSlaveFocusSeparate");
    return MPC_ERR_NO;
}

u16 MPCCTPMS_IsSlavePlotting(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPMS_IsSlavePlotting");
    return MPC_ERR_NO;
}

u16 MPCCTPMS_MarkAsPlotted(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_MarkAsPlotted", event);
}

u16 MPCCTPMS_RegistrationCheck(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_RegistrationCheck", event);
}

u16 MPCCTPMS_SlaveAbort(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveAbort", event);
}

u16 MPCCTPMS_SlaveAlign(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveAlign", event);
}

u16 MPCCTPMS_SlaveCarriageParameters(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveCarriageParameters", event);
}

u16 MPCCTPMS_SlaveDatapathConfigure(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveDatapathConfigure", event);
}

u16 MPCCTPMS_SlaveDrumParameters(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveDrumParameters", event);
}

u16 MPCCTPMS_SlaveEdgeInitialize(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveEdgeInitialize", event);
}

u16 MPCCTPMS_SlaveFocusComplete(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveFocusComplete", event);
}

u16 MPCCTPMS_SlaveFocusLearn1(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveFocusLearn1", event);
}

u16 MPCCTPMS_SlaveFocusLearn2(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveFocusLearn2", event);
}

u16 MPCCTPMS_SlaveGcParameters(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveGcParameters", event);
}

u16 MPCCTPMS_SlaveHeadConfigure(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveHeadConfigure", event);
}

u16 MPCCTPMS_SlaveHeadParameters(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveHeadParameters", event);
}

u16 MPCCTPMS_SlaveImageParameters(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveImageParameters", event);
}

u16 MPCCTPMS_SlaveMediaParameters(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveMediaParameters", event);
}

u16 MPCCTPMS_SlaveMscanDataSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveMscanDataSet", event);
}

u16 MPCCTPMS_SlaveMshiftUpdate(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveMshiftUpdate", event);
}

u16 MPCCTPMS_SlaveNvsParameterSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveNvsParameterSet", event);
}

u16 MPCCTPMS_SlavePlotEnd(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlavePlotEnd", event);
}

u16 MPCCTPMS_SlavePlotParametersReady(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlavePlotParametersReady", event);
}

u16 MPCCTPMS_SlavePlotReady(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlavePlotReady", event);
}

u16 MPCCTPMS_SlaveRegistrationSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveRegistrationSet", event);
}

u16 MPCCTPMS_SlaveStrokeBalance(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveStrokeBalance", event);
}

u16 MPCCTPMS_SlaveSwathsGet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveSwathsGet", event);
}

u16 MPCCTPMS_SlaveSwathsSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveSwathsSet", event);
}

u16 MPCCTPMS_SlaveTrackProfileSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPMS_SlaveTrackProfileSet", event);
}
