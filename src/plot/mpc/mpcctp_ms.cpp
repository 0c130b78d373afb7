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

// ---- Head selection and the slave's share of an operation ---------------------------------------

namespace {

struct MPCCTPMS_Selection {
    u8 master;
    u8 slave;
    u8 slave_head;
    u8 slave_plate;
};

MPCCTPMS_Selection s_selection;
constexpr u8 MPCCTPMS_MASTER_HEAD = 1;
constexpr u16 MPCCTPMS_ERR_INVALID_PARAM = 38117;
constexpr u16 MPCCTPMS_ERR_NOT_PLOTTING = 38139;

} // namespace

void MPCCTPMS_HeadSelectionClear() {
    s_selection = {};
}

void MPCCTPMS_MasterSelect() {
    s_selection.master = 1;
}

bool MPCCTPMS_IsSlaveConfigured() {
    return false;
}

bool MPCCTPMS_IsMasterSelected() {
    return s_selection.master != 0;
}

void MPCCTPMS_SlaveSelect(u8 head, u8 plate) {
    s_selection.slave = 1;
    s_selection.slave_head = head;
    s_selection.slave_plate = plate;
}

bool MPCCTPMS_IsMasterHead(u8 head) {
    return head <= MPCCTPMS_MASTER_HEAD;
}

u8 MPCCTPMS_SlaveHeadIdGet() {
    return s_selection.slave_head;
}

// No slave board answers here: a head that is not the selected slave is
// refused, and the selected one never plots.
u16 MPCCTPMS_SlavePlotStart(u8 head, void*, void*, uword, void (*)(MsgRecord*, uword)) {
    return s_selection.slave != 0 && head == s_selection.slave_head ? 0
                                                                    : MPCCTPMS_ERR_INVALID_PARAM;
}

u16 MPCCTPMS_SlaveSequenceStart(u8 head, u32, void*, uword, void (*)(MsgRecord*, uword)) {
    return s_selection.slave != 0 && head == s_selection.slave_head ? 0
                                                                    : MPCCTPMS_ERR_INVALID_PARAM;
}

u16 MPCCTPMS_SlavePlotCancel(u8) {
    return MPCCTPMS_ERR_NOT_PLOTTING;
}

u16 MPCCTPMS_SlaveCommandSend(u8, u32, uword) {
    return 0;
}
