// Least forms of the image-control calls that are not built yet: each answers
// a software error, so no image job or flush runs, and no image task holds a
// media instance.

#include <cstring>

#include "workstation/mic/mic.h"
#include "workstation/mic/mic_private.h"

u16 MIC_TaskIdGet(u8*) {
    return MIC_ERR_NO_TASKS;
}

u16 MIC_TaskReserve(u8*) {
    return MIC_ERR_NO_TASKS;
}

u16 MIC_TaskFree(u8) {
    return MIC_ERR_TASK_ID;
}

u16 MIC_ImageParamPtrGet(u8, MIC_ImageParams**) {
    return MIC_ERR_TASK_ID;
}

// The plot console's test operations need a record: a cleared one.
void MIC_ImageParamDefaultsSet(MIC_ImageParams* params) {
    if (params != nullptr) {
        std::memset(static_cast<void*>(params), 0, sizeof(MIC_ImageParams));
    }
}

u16 MIC_ImageStart(u8, MIC_Callback, MIC_ImageStatus*) {
    return MIC_ERR_NO_FLUSH;
}

u16 MIC_ImageCancel(u8) {
    return MIC_ERR_TASK_ID;
}

u16 MIC_ImageParamsUpdate(u8) {
    return MIC_ERR_TASK_ID;
}

u16 MIC_ImageEnd(u8) {
    return MIC_ERR_TASK_ID;
}

u16 MIC_GroupStart(u8, u8, const MIC_GroupEntry*) {
    return MIC_ERR_GROUP_INDEX;
}

u16 MIC_GroupEnd(u8) {
    return MIC_ERR_GROUP_INDEX;
}

u16 MIC_Flush(MIC_Callback, MIC_FlushStatus*) {
    return MIC_ERR_SOFTWARE;
}

u16 MIC_FlushEnd() {
    return MIC_ERR_FLUSH_NOT_ACTIVE;
}

u16 MIC_MediaInstanceTaskFind(u16, u8*) {
    return MIC_ERR_NOT_FOUND;
}

u16 MIC_ResolutionModesGet(MPC_ResolutionModes*) {
    return MIC_ERR_SOFTWARE;
}

u16 MIC_ResolutionModeGet(u8, u16*) {
    return MIC_ERR_SOFTWARE;
}

// Steps: every one fails, so a machine that reaches one takes its error link.
#define MIC_LEAST_STEP(name)                                                                       \
    u16 name(u32, MIC_TaskParams*) {                                                               \
        return MIC_ERR_SOFTWARE;                                                                   \
    }
MIC_LEAST_STEP(MICIMAGE_StateNext)
MIC_LEAST_STEP(MICIMAGE_StatePrev)
MIC_LEAST_STEP(MICIMAGE_Exit)
MIC_LEAST_STEP(MICIMAGE_PlotStop)
MIC_LEAST_STEP(MICIMAGE_PlotInit)
MIC_LEAST_STEP(MICIMAGE_MediaInit)
MIC_LEAST_STEP(MICIMAGE_MediaCheck)
MIC_LEAST_STEP(MICIMAGE_ProofMediaCheck)
MIC_LEAST_STEP(MICIMAGE_DonorCheck)
MIC_LEAST_STEP(MICIMAGE_ReceiverCheck)
MIC_LEAST_STEP(MICIMAGE_CarrierCheck)
MIC_LEAST_STEP(MICIMAGE_UnloadCheck)
MIC_LEAST_STEP(MICIMAGE_FlushQueryError)
MIC_LEAST_STEP(MICIMAGE_FlushSuspend)
MIC_LEAST_STEP(MICIMAGE_RescheduleCheck)
MIC_LEAST_STEP(MICIMAGE_Preload)
MIC_LEAST_STEP(MICIMAGE_Load)
MIC_LEAST_STEP(MICIMAGE_Plot)
MIC_LEAST_STEP(MICIMAGE_Unload)
MIC_LEAST_STEP(MICIMAGE_PostUnload)
MIC_LEAST_STEP(MICIMAGE_ErrorSuspend)
MIC_LEAST_STEP(MICIMAGE_ErrorWaitCancel)
MIC_LEAST_STEP(MICIMAGE_PreloadMediaCancel)
MIC_LEAST_STEP(MICIMAGE_PreloadDonorCancel)
MIC_LEAST_STEP(MICIMAGE_PreloadReceiverCancel)
MIC_LEAST_STEP(MICIMAGE_PreloadCarrierCancel)
MIC_LEAST_STEP(MICIMAGE_LoadCancel)
MIC_LEAST_STEP(MICIMAGE_RescheduleCancel)
MIC_LEAST_STEP(MICIMAGE_PlotCancel)
MIC_LEAST_STEP(MICIMAGE_UnloadCancel)
MIC_LEAST_STEP(MICIMAGE_CarrierLoad)
MIC_LEAST_STEP(MICIMAGE_ReceiverLoad)
MIC_LEAST_STEP(MICIMAGE_DonorLoad)
MIC_LEAST_STEP(MICIMAGE_DonorUnload)
MIC_LEAST_STEP(MICIMAGE_ReceiverUnload)
MIC_LEAST_STEP(MICIMAGE_CarrierLoadCancel)
MIC_LEAST_STEP(MICIMAGE_ReceiverLoadCancel)
MIC_LEAST_STEP(MICIMAGE_DonorLoadCancel)
MIC_LEAST_STEP(MICIMAGE_DonorUnloadCancel)
MIC_LEAST_STEP(MICIMAGE_ReceiverUnloadCancel)
