// The board's position latches as the workstation sees them: "Latch Init." arms a latch, the
// latch interrupt records the drum or carriage position and the HISR "GIMLatch" has the GIM task
// report each trigger once as unsolicited status 261.

#include "board/lca/lca.h"
#include "framework/err/err.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

constexpr u16 GIMLATCH_MESSAGE_BYTES = 6;
constexpr u16 GIMLATCH_INIT_BYTES = 5;
constexpr u32 GIMLATCH_HISR_STACK_BYTES = 1024;
constexpr OPTION GIMLATCH_HISR_PRIORITY = 1;
constexpr u16 GIMLATCH_MOP_CLASS = 2;
constexpr u8 GIMLATCH_FLAG_ENABLE = 0x01;
constexpr u8 GIMLATCH_FLAG_EDGE = 0x02;
// The positions the console's test trigger reports.
constexpr u16 GIMLATCH_TEST_DRUM = 61680;
constexpr u32 GIMLATCH_TEST_CARRIAGE = 986895;

// clang-format off
constexpr const char* GIMLATCH_STATE_NAMES[] = {
    "UNDEFINED",
    "TRIGGERED",
    "DISABLED",
    "WAITING",
};
// clang-format on

// Written by the trigger at interrupt level and by "Latch Init."; the GIM task reports a latch
// whose state differs from the state it last reported.
struct GimLatch {
    s32 position;
    u8 source; // 2 drum, otherwise carriage
    u16 state;
    u16 reported;
};

GimLatch g_gimlatch[GIM_LATCHES];
NU_HISR g_gimlatch_hisr;

u8* GIMLATCH_Buffer() {
    void* buffer = nullptr;
    if (RIF_MsgMAlloc(&buffer) != 0)
        return nullptr;
    return static_cast<u8*>(buffer);
}

// The 6-byte latch status message: latch, state (low byte), position big-endian.
void GIMLATCH_MessageFill(u8 latch, u16 state, s32 position, u8* data) {
    const u32 value = static_cast<u32>(position);
    data[0] = latch;
    data[1] = static_cast<u8>(state);
    data[2] = static_cast<u8>(value >> 24);
    data[3] = static_cast<u8>(value >> 16);
    data[4] = static_cast<u8>(value >> 8);
    data[5] = static_cast<u8>(value);
}

// A HISR may not wait: when "GIMCMDQ" is full the post is dropped, and the trigger is reported
// with the next one, since the task reports every latch whose state it has not reported yet.
void GIMCORE_LatchHisr() {
    GIMCORE_Post(GIM_MSG_LATCHES, false, 0);
}

} // namespace

void GIMLATCH_Initialize() {
    for (GimLatch& latch : g_gimlatch)
        latch = {0, 0, GIM_LATCH_DISABLED, GIM_LATCH_DISABLED};
    void* stack = nullptr;
    if (UTL_BufferFalloc(&stack, GIMLATCH_HISR_STACK_BYTES, 0, 0xAA) != 0 ||
        NU_Create_HISR(&g_gimlatch_hisr, "GIMLatch", GIMCORE_LatchHisr, GIMLATCH_HISR_PRIORITY,
                       stack, GIMLATCH_HISR_STACK_BYTES) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, "GIM_Initialize");
}

// 6405, in the GIM task.
void GIMLATCH_Report() {
    for (u8 i = 0; i < GIM_LATCHES; ++i) {
        GimLatch& latch = g_gimlatch[i];
        const u16 state = latch.state;
        if (state == latch.reported)
            continue;
        u8* data = GIMLATCH_Buffer();
        if (data == nullptr)
            return;
        GIMLATCH_MessageFill(i, state, latch.position, data);
        WMD_UnsolicitedStatusSend(GIM_STATUS_LATCH, data, GIMLATCH_MESSAGE_BYTES);
        latch.reported = state;
    }
}

void F_LatchTriggerCallback(u16 index, u16 drum_position, u32 carriage_position) {
    if (index >= GIM_LATCHES)
        return;
    GimLatch& latch = g_gimlatch[index];
    latch.position = latch.source == GIM_LATCH_SOURCE_DRUM ? static_cast<s32>(drum_position)
                                                           : static_cast<s32>(carriage_position);
    latch.state = GIM_LATCH_TRIGGERED;
    if (NU_Activate_HISR(&g_gimlatch_hisr) != NU_SUCCESS)
        ERR_FatalError(GIM_ERR_INTERNAL, ERR_RESTART_BOOT, "GIM -> F_LatchTriggerCallback");
}

void GIMCORE_CB_LatchInit(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &data, &length) != 0) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    if (length < GIMLATCH_INIT_BYTES) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    const u8 index = data[0];
    const u16 sensor = static_cast<u16>(data[1] << 8 | data[2]);
    const u8 source = data[3];
    const bool enable = (data[4] & GIMLATCH_FLAG_ENABLE) != 0;
    const bool edge = (data[4] & GIMLATCH_FLAG_EDGE) != 0;
    u16 status = 0;
    if (index >= GIM_LATCHES)
        status = GIM_ERR_LATCH_NUMBER;
    else if (sensor > LCA_LATCH_SENSOR_MAX)
        status = GIM_ERR_SENSOR_NUMBER;
    else if (source != GIM_LATCH_SOURCE_CARRIAGE && source != GIM_LATCH_SOURCE_DRUM)
        status = GIM_ERR_LATCH_VALUE;
    if (status == 0)
        status = LCA_LatchEnableSet(index, false);
    if (status == 0) {
        GimLatch& latch = g_gimlatch[index];
        latch.position = 0;
        latch.source = source;
        latch.state = static_cast<u16>(GIM_LATCH_DISABLED + (enable ? 1 : 0));
        latch.reported = latch.state;
        status = LCA_LatchSetup(index, sensor, edge, enable, F_LatchTriggerCallback);
    }
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}

void GIMCORE_LatchStatusReply(u8 handle, const u8* data, u16 length) {
    if (length < 3) {
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
        return;
    }
    const u8 index = data[2];
    if (index >= GIM_LATCHES) {
        WMD_CommandErrorSend(handle, GIM_ERR_LATCH_NUMBER);
        return;
    }
    u8* answer = GIMLATCH_Buffer();
    if (answer == nullptr) {
        WMD_CommandErrorSend(handle, GIM_ERR_INTERNAL);
        return;
    }
    const GimLatch& latch = g_gimlatch[index];
    GIMLATCH_MessageFill(index, latch.state, latch.position, answer);
    WMD_CommandResponseSend(handle, answer, GIMLATCH_MESSAGE_BYTES);
}

void GIMCORE_LatchTestTrigger(u8 latch) {
    F_LatchTriggerCallback(latch, GIMLATCH_TEST_DRUM, GIMLATCH_TEST_CARRIAGE);
}

const char* GIMCORE_LatchStateName(u16 state) {
    if (state < sizeof GIMLATCH_STATE_NAMES / sizeof GIMLATCH_STATE_NAMES[0])
        return GIMLATCH_STATE_NAMES[state];
    return "<invalid>";
}

void GIMCORE_LatchListPrint(MopCmdContext context) {
    MOP_Printf(context, GIMLATCH_MOP_CLASS, "Latch  Type  Position  Prev State  Curr State\n");
    MOP_Printf(context, GIMLATCH_MOP_CLASS, "=============================================\n");
    for (u8 i = 0; i < GIM_LATCHES; ++i) {
        const GimLatch& latch = g_gimlatch[i];
        MOP_Printf(context, GIMLATCH_MOP_CLASS, "%5d  %-4.4s  %8ld  %-10.10s  %-10.10s\n",
                   static_cast<int>(i), latch.source == GIM_LATCH_SOURCE_DRUM ? "Drum" : "Car",
                   static_cast<long>(latch.position), GIMCORE_LatchStateName(latch.reported),
                   GIMCORE_LatchStateName(latch.state));
    }
}
