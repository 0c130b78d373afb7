// Media module: its record, start-up, start and step actions.

#include "framework/err/err.h"
#include "plot/mpc/mpc_module.h"

namespace {

// Media thickness and size before the first plot, microns.
constexpr u16 MPCMEDIA_THICKNESS_DEFAULT = 305;
constexpr s32 MPCMEDIA_MAINSCAN_DEFAULT = 660000;
constexpr s32 MPCMEDIA_SUBSCAN_DEFAULT = 762000;

MPCMEDIA_Data s_media;

} // namespace

MPCMEDIA_Data* MPCMEDIA_DataGet() {
    return &s_media;
}

u16 MPCMEDIA_Initialize() {
    if (const MPC_InitFn hook = MPCMEDIA_Hooks[0].init) {
        return hook();
    }
    return 0;
}

u16 MPCMEDIA_Start() {
    s_media = MPCMEDIA_Data{};
    s_media.thickness = MPCMEDIA_THICKNESS_DEFAULT;
    s_media.mainscan_length = MPCMEDIA_MAINSCAN_DEFAULT;
    s_media.subscan_length = MPCMEDIA_SUBSCAN_DEFAULT;
    MPC_ModuleDirectory[MPC_DIR_MEDIA] = &s_media;
    return 0;
}

u16 MPCMEDIA_IsMeasurementRequired(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCMEDIA_Hooks[4].action) {
        return hook(msg, event);
    }
    MPCUTIL_ActionTrace("MPCMEDIA_IsMeasurementRequired");
    return MPC_ERR_NO;
}

u16 MPCMEDIA_MarkAsPlotted(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCMEDIA_Hooks[3].action) {
        return hook(msg, event);
    }
    s_media.plotted[0] = 1;
    return MPCUTIL_ActionComplete("MPCMEDIA_MarkAsPlotted", event);
}

u16 MPCMEDIA_MeasurementSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCMEDIA_Hooks[5].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCMEDIA_MeasurementSet", event);
}

u16 MPCMEDIA_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCMEDIA_Hooks[2].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCMEDIA_ParametersSet", event);
}

u16 MPCMEDIA_IsPlotted(u8 plate, u8* plotted) {
    if (plate < 1 || plate > 2) {
        *plotted = 0;
        return ERR_ParamErrorCreate(38138, plate);
    }
    *plotted = s_media.plotted[plate - 1];
    return 0;
}

void MPCMEDIA_PlottedClear() {
    s_media.plotted[0] = 0;
    s_media.plotted[1] = 0;
}
