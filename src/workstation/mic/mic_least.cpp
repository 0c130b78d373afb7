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
