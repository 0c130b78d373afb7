// The sequence engine (least form until the engine lands).

#include "plot/mpc/mpc_private.h"

MPC_CoreData MPCCORE_Data;
MPC_CoreObjects MPCCORE_Objects;

u16 MPCCORE_Initialize() {
    return 0;
}
u16 MPCCORE_SequenceSelect(u32) {
    return MPC_ERR_UNSUPPORTED;
}
u16 MPCCORE_EventPost(u32, u16) {
    return 0;
}
u16 MPCCORE_EventPostTagged(u32, u16, u32) {
    return 0;
}
u32 MPCCORE_SequenceTagGet() {
    return 0;
}
u16 MPCCORE_AbortPost(MsgRecord*, u16, const char*, u32) {
    return 0;
}
u16 MPCCORE_TimeoutSchedule(MsgRecord*, u32) {
    return MPC_ERR_RESOURCE;
}
void MPCCORE_TimersDisable() {}
void MPCCORE_EventTimerStart(u32) {}
void MPCCORE_EventTimerStop(u32) {}
void MPCCORE_EventTimersClear() {}
u16 MPCCORE_EventTimerGet(u8, const char** wait_text, u32* ms) {
    *wait_text = nullptr;
    *ms = 0;
    return 0;
}
bool MPCCORE_ClientRegister(uword, MPC_ClientCallback) {
    return true;
}
void MPCCORE_ShutdownClientRegister(uword, MPC_ClientCallback) {}
void MPCCORE_EventProcess(MsgRecord* msg) {
    MSG_Release(msg);
}
void MPCCORE_Task(UNSIGNED, VOID*) {}
void MPCCORE_InterlockCallback(u32, u32) {}
u16 MPCCORE_Stop(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_EventInsert(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_SequenceInit(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_SequenceReset(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_Jump(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_SequenceErrorSet(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_IsSequenceError(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_ClientStatusNotify(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_ClientErrorNotify(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_ElapsedTimeDisplay(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_ImagingLEDOn(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_ImagingLEDOff(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_PlotProgressUpdate(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_PlotProgressComplete(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_AbortCheck(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_SetAbortInProgress(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_PlotInitCheck(MsgRecord*, u32) {
    return 0;
}
u16 MPCCORE_PlotInitTimeoutCheck(MsgRecord*, u32) {
    return 0;
}
