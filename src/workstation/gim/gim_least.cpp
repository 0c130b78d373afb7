// Least forms of what the workstation command layer does not have yet: the imaging lamp (this
// product has none), the GIM task's message post and image-task records, the media, plot and SR
// layers' flush calls, and the registration of the commands built so far.

#include "framework/msg/msg.h"
#include "workstation/gim/gim.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

void GIM_LampModeSet(u8) {}

// Without the GIM task a message is handled at once, in the poster's context.
u16 GIMCORE_MessagePost(MsgRecord* message) {
    GIMFLUSH_TaskMessage(message);
    return 0;
}

u16 GIMCORE_ImageTaskParamsPoint(u8, u8) {
    return 0;
}

void GIMCORE_ImageRecordsReset() {}

u16 GIMCORE_ImageErrorGet(u16, GimErrorRecord*) {
    return GIM_ERR_INVALID_IMAGE_ID;
}

u16 GIMMEDIA_RecordsFree() {
    return 0;
}

u16 GIMPLOT_FlushReset() {
    return 0;
}

u16 GIMSR_FlushReset() {
    return 0;
}

namespace {

constexpr u16 GIMLEAST_STATUS_PROMPTS = 260;

// "Query Status" for the codes answered so far: the flush, the latches and the prompt list.
void GIMLEAST_QueryStatus(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &data, &length) != 0 || length < 2) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    const u16 code = static_cast<u16>(data[0] << 8 | data[1]);
    if (code == GIM_STATUS_FLUSH) {
        GIMCORE_FlushStatusReply(handle);
    } else if (code == GIM_STATUS_LATCH) {
        GIMCORE_LatchStatusReply(handle, data, length);
    } else if (code == GIMLEAST_STATUS_PROMPTS) {
        void* buffer = nullptr;
        if (RIF_MsgMAlloc(&buffer) != 0) {
            WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
            return;
        }
        const u16 n = WMD_PromptStatusGet(static_cast<u8*>(buffer));
        WMD_CommandResponseSend(handle, buffer, n);
    } else {
        WMD_CommandErrorSend(handle, RIF_ERR_NOT_SUPPORTED);
    }
}

struct GimleastRow {
    u16 code;
    const char* name;
    WMD_CommandHandler handler;
};

// clang-format off
constexpr GimleastRow GIMLEAST_ROWS[] = {
    {0x0004, "Query Status", GIMLEAST_QueryStatus},
    {0x0011, "Flush Start", GIMCORE_CB_FlushStart},
    {0x0012, "Flush End", GIMCORE_CB_FlushEnd},
    {0x0525, "Latch Init.", GIMCORE_CB_LatchInit},
    {0x0002, "Abort", GIMCORE_CB_Abort},
    {0x0005, "Qry Media2", GIMCORE_CB_QueryMedia2},
    {0x0006, "Query Geometry", GIMCORE_CB_QueryGeometry},
    {0x0008, "Qry Resl.", GIMCORE_CB_QueryResolution},
    {0x0018, "Query Stat Data Types", GIMCORE_CB_QueryStatDataTypes},
    {0x0526, "Query Error.", GIMCORE_CB_QueryError},
    {0x0536, "Query Multiple", GIMCORE_CB_QueryMultiple},
    {0x0537, "Query Stacks", GIMCORE_CB_QueryStacks},
};
// clang-format on

} // namespace

void GIMCTPCORE_CommandsRegister() {
    for (const GimleastRow& row : GIMLEAST_ROWS)
        WMD_CommandRegister(row.code, row.name, row.handler);
}
