// Drum module: its record, start-up, start and step actions. The drum servo
// runs in simulation: spin-ups and stops complete at once.

#include "plot/mpc/mpc_module.h"

namespace {

// Drum speed of a plot, thousandths of RPM.
constexpr u32 MPCDRUM_SPEED_DEFAULT = 300000;

MPCDRUM_Data s_drum;

} // namespace

MPCDRUM_Data* MPCDRUM_DataGet() {
    return &s_drum;
}

u16 MPCDRUM_Initialize() {
    if (const MPC_InitFn hook = MPCDRUM_Hooks[0].init) {
        return hook();
    }
    return 0;
}

u16 MPCDRUM_ParametersRegister() {
    if (const MPC_InitFn hook = MPCDRUM_Hooks[1].init) {
        return hook();
    }
    return 0;
}

u16 MPCDRUM_NvsRead() {
    if (const MPC_InitFn hook = MPCDRUM_Hooks[2].init) {
        return hook();
    }
    return 0;
}

u16 MPCDRUM_SpeedRefresh() {
    if (const MPC_InitFn hook = MPCDRUM_Hooks[13].init) {
        return hook();
    }
    return 0;
}

u16 MPCDRUM_Start(MPCIMAGE_Data*) {
    s_drum = MPCDRUM_Data{};
    s_drum.simulated = 1;
    s_drum.drum_speed = MPCDRUM_SPEED_DEFAULT;
    MPC_ModuleDirectory[MPC_DIR_DRUM] = &s_drum;
    return 0;
}

u16 MPCDRUM_EdgeStripMove(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[4].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDRUM_EdgeStripMove", event);
}

u16 MPCDRUM_IsDrumToStop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[10].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDRUM_IsDrumToStop", event);
}

u16 MPCDRUM_MonitorSpinEnd(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[12].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDRUM_MonitorSpinEnd", event);
}

u16 MPCDRUM_MonitorSpinStart(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[11].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDRUM_MonitorSpinStart", event);
}

u16 MPCDRUM_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[3].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCDRUM_ParametersSet", event);
}

u16 MPCDRUM_Spin(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[6].action) {
        return hook(msg, event);
    }
    s_drum.spinning = 1;
    return MPCUTIL_ActionComplete("MPCDRUM_Spin", event);
}

u16 MPCDRUM_Stop(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCDRUM_Hooks[7].action) {
        return hook(msg, event);
    }
    s_drum.spinning = 0;
    return MPCUTIL_ActionComplete("MPCDRUM_Stop", event);
}
