// The plot API (least form until the API lands).

#include "plot/mpc/mpc_private.h"

void MPC_HeadSelectionSet(u8, const u8*) {}
u16 MPC_PlotStart(u8, void*, MPC_ProgressRecord*, uword, MPC_ClientCallback) {
    return MPC_ERR_UNSUPPORTED;
}
u16 MPC_InitSequenceStart(uword, MPC_ClientCallback) {
    return MPC_ERR_UNSUPPORTED;
}
u16 MPC_HeadtestStart(u8, void*, uword, MPC_ClientCallback) {
    return MPC_ERR_UNSUPPORTED;
}
u16 MPC_MediaDataSet(u8, void*, uword, MPC_ClientCallback) {
    return MPC_ERR_UNSUPPORTED;
}
u16 MPC_EdgeTestStart(u8, void*, uword, MPC_ClientCallback) {
    return MPC_ERR_UNSUPPORTED;
}
u16 MPC_MainscanEdgeTestStart(u8, void*, uword, MPC_ClientCallback) {
    return MPC_ERR_UNSUPPORTED;
}
u16 MPC_SequenceStart(u8, u32, void*, uword, MPC_ClientCallback) {
    return MPC_ERR_UNSUPPORTED;
}
u16 MPC_EventProcess(u8, u32, void*) {
    return 0;
}
u16 MPC_InputRasterCrcSet(u8, u32) {
    return 0;
}
u16 MPC_OutputPixelsPerStrokeSet(u8, u32) {
    return 0;
}
u16 MPC_SwathPropertyAccept(u8) {
    return 0;
}
u16 MPC_PlotCancel(u8) {
    return MPC_ERR_CANCEL_IGNORED;
}
u16 MPC_PlotShutdown(uword, MPC_ClientCallback) {
    return 0;
}
u16 MPC_ResolutionModesGet(MPC_ResolutionModes*) {
    return MPC_ERR_NO_MODES;
}
u16 MPC_ResolutionModeGet(u8, u16*) {
    return MPC_ERR_MODE_RANGE;
}
u16 MPC_PllDrumSpeedGet(u32* speed) {
    *speed = 0;
    return 0;
}
u16 MPC_MediaRecordValueGet(u8, u16* value) {
    *value = 0;
    return 0;
}
u16 MPC_ImagedAreaRead(double* area) {
    *area = 0;
    return 0;
}
u16 MPC_DrumImagedQuery(u8, u8* imaged) {
    *imaged = 0;
    return 0;
}
u16 MPC_MediaLoadedNotify() {
    return 0;
}
u16 MPC_DataPathValueGet(u8, u32*) {
    return 0;
}
u16 MPC_PlotRateCompute(u32, u32* rate) {
    *rate = 0;
    return 0;
}
u16 MPC_EdgePositionGet(u8, s32* position, u8* valid) {
    *position = 0;
    *valid = 0;
    return 0;
}
void F_SlaveOnlyFilterCallback(MsgRecord* msg, uword) {
    MSG_Release(msg);
}
void MPC_ProgressRecordSet(MPC_ProgressRecord*) {}
void MPC_SlaveClientSet(uword, MPC_ClientCallback) {}
