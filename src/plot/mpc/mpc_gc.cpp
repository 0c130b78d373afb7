// Geometric-correction module: its record, start-up, start and step actions.

#include "plot/mpc/mpc_module.h"

namespace {

MPCGC_Data s_gc;
// The drum's middle as a carriage position (mm) until registration reads it.
constexpr u16 MPCGC_DRUM_MIDPOINT_DEFAULT = 1060;

} // namespace

MPCGC_Data* MPCGC_DataGet() {
    return &s_gc;
}

u16 MPCGC_Initialize() {
    if (const MPC_InitFn hook = MPCGC_Hooks[0].init) {
        return hook();
    }
    return 0;
}

u16 MPCGC_ParametersRegister() {
    if (const MPC_InitFn hook = MPCGC_Hooks[1].init) {
        return hook();
    }
    return 0;
}

u16 MPCGC_NvsRead() {
    if (const MPC_InitFn hook = MPCGC_Hooks[2].init) {
        return hook();
    }
    return 0;
}

u16 MPCGC_Start(MPCIMAGE_Data*, MPCMEDIA_Data*, MPCHEAD_Data*) {
    s_gc = MPCGC_Data{};
    s_gc.tempcomp_enabled = 1;
    s_gc.rotation_enabled = 1;
    s_gc.scaling_enabled = 1;
    s_gc.mainscan_scaling_factor = 1.0f;
    s_gc.subscan_scaling_factor = 1.0f;
    s_gc.drum_midpoint = MPCGC_DRUM_MIDPOINT_DEFAULT;
    MPC_ModuleDirectory[MPC_DIR_GC] = &s_gc;
    return 0;
}

u16 MPCGC_MscanDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[4].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCGC_MscanDataSet", event);
}

u16 MPCGC_MshiftUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[8].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCGC_MshiftUpdate", event);
}

u16 MPCGC_RegistrationSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[3].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCGC_RegistrationSet", event);
}

u16 MPCGC_SscanDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[5].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCGC_SscanDataSet", event);
}

u16 MPCGC_SscanDataUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[7].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCGC_SscanDataUpdate", event);
}

u16 MPCGC_StartscanDelayUpdate(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCGC_Hooks[6].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCGC_StartscanDelayUpdate", event);
}

void MPCGC_OutputPixelsPerStrokeSet(u32 value) {
    MPCGC_DataGet()->output_pixels_per_stroke = value;
}
