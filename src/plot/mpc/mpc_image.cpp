// Image module: its record, start-up, start and step actions.

#include "plot/mpc/mpc_module.h"

namespace {

// Resolution before the first plot: DPI, and thousandths of DPI.
constexpr s32 MPCIMAGE_INPUT_DPI_DEFAULT = 2400;
constexpr u32 MPCIMAGE_DPI_DEFAULT = 2400000;

MPCIMAGE_Data s_image;

} // namespace

MPCIMAGE_Data* MPCIMAGE_DataGet() {
    return &s_image;
}

u16 MPCIMAGE_Initialize() {
    if (const MPC_InitFn hook = MPCIMAGE_Hooks[0].init) {
        return hook();
    }
    return 0;
}

u16 MPCIMAGE_ParametersRegister() {
    if (const MPC_InitFn hook = MPCIMAGE_Hooks[1].init) {
        return hook();
    }
    return 0;
}

u16 MPCIMAGE_Start(MPCMEDIA_Data*) {
    s_image = MPCIMAGE_Data{};
    s_image.side = 1;
    s_image.mainscan_duplicate = 1;
    s_image.subscan_duplicate = 1;
    s_image.input_mainscan_dpi = MPCIMAGE_INPUT_DPI_DEFAULT;
    s_image.input_subscan_dpi = MPCIMAGE_INPUT_DPI_DEFAULT;
    s_image.output_mainscan_dpi = MPCIMAGE_DPI_DEFAULT;
    s_image.output_subscan_dpi = MPCIMAGE_DPI_DEFAULT;
    MPC_ModuleDirectory[MPC_DIR_IMAGE] = &s_image;
    return 0;
}

u16 MPCIMAGE_DimensionDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCIMAGE_Hooks[4].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCIMAGE_DimensionDataSet", event);
}

u16 MPCIMAGE_ParametersSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCIMAGE_Hooks[2].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCIMAGE_ParametersSet", event);
}

u16 MPCIMAGE_ResolutionDataSet(MsgRecord* msg, u32 event) {
    if (const MPC_ActionFn hook = MPCIMAGE_Hooks[3].action) {
        return hook(msg, event);
    }
    return MPCUTIL_ActionComplete("MPCIMAGE_ResolutionDataSet", event);
}

// The default table: every mode at 2400 x 2400 DPI.
void MPCIMAGE_ResolutionModesSummary(u16* count, u16* mainscan_max) {
    *count = 1;
    *mainscan_max = 2400;
}

u16 MPCIMAGE_ResolutionModeGet(u8, u16* mainscan, u16* subscan) {
    *mainscan = 2400;
    *subscan = 2400;
    return 0;
}
