// The scheduler's client interface. Nothing can be scheduled yet: requests
// are refused and the drum is reported empty.

#include "media/mds/mds.h"

u16 MDS_Init(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_Load(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_Unload(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_BayOpen(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_BayLoad(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_BayUnload(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_Service(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_LoadCalibrate(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_AutoCalibrate(void*, MDS_Callback, u16, MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_Cancel(u16) {
    return MDS_ERR_NOTHING_TO_CANCEL;
}
void MDSCORE_SchedulerMsgWakeUpSend() {}

u16 MDS_ArgumentsRequest(MDS_Arguments** arguments) {
    if (arguments != nullptr)
        *arguments = nullptr;
    return MDS_ERR_ARGUMENTS_POOL;
}
u16 MDS_ArgumentsRelease(MDS_Arguments** arguments) {
    if (arguments == nullptr || *arguments == nullptr)
        return MDS_ERR_NULL_ARGUMENTS;
    *arguments = nullptr;
    return 0;
}
u16 MDS_LoadArgumentsPrepare(MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_UnloadArgumentsPrepare(MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
void MDS_ArgumentsCopy(const MDS_Arguments* from, MDS_Arguments* to) {
    MDS_Arguments* const link = to->next;
    *to = *from;
    to->next = link;
}
void MDS_ArgumentsPreset(MDS_Arguments*) {}
u16 MDS_ArgumentsLimitCheck(MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_ArgumentsDefaultsSet(MDS_Arguments*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_MediaInstanceCheck(u16 instance) {
    return instance == MDS_INSTANCE_NONE ? MDS_ERR_INSTANCE_ZERO : 0;
}
u16 MDS_DrumMediaInstanceCheck(u16 instance) {
    return instance == MDS_INSTANCE_NONE ? MDS_ERR_INSTANCE_ZERO : 0;
}
u16 MDS_MediaInstanceAllocate(u16* instance) {
    *instance = MDS_INSTANCE_FIRST;
    return 0;
}

bool MDS_DrumMediaArgumentsGet(MDS_Arguments*) {
    return false;
}
u16 MDS_DrumMediaInstanceGet(u16* instance) {
    *instance = 0;
    return MDS_ERR_NOT_LOADED;
}
u16 MDS_DrumStatusArgumentsMediaQuery(u16, MDS_Arguments*, u16*) {
    return MDS_ERR_NOT_LOADED;
}
u16 MDS_DrumMediaIndexSet(u32) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_DrumMediaRecordGet(u16, MDS_DrumMediaRecord*) {
    return MDS_ERR_NOT_LOADED;
}
u16 MDS_DrumMediaRecordSet(const MDS_Arguments*, u16) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_BayContentsGet(u8, void*) {
    return MDS_ERR_NOT_SUPPORTED;
}
u16 MDS_BayContentsSet(u8, void*) {
    return MDS_ERR_NOT_SUPPORTED;
}

u16 MDSUTIL_CallBackFnNVS(u16, void*, u16, u16, u16, u32) {
    return 0;
}

void MDSCORE_ListsLock() {}
void MDSCORE_ListsUnlock() {}
void MDSCORE_PoolFreeCountGet(u16* media, u16* sequences, u16* arguments) {
    *media = 0;
    *sequences = 0;
    *arguments = 0;
}
