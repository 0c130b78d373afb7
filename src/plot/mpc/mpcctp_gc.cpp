// This product's registration and plate-geometry operations, and its "gc"
// console commands.

#include "framework/mop/mop.h"
#include "plot/mpc/mpc.h"
#include "plot/mpc/mpc_module.h"

namespace {

u16 MPCCTPGC_Display(MopCmdContext context) {
    return MOP_CommandRun(
        context, "gc", [](MopCmdContext) -> u16 { return 0; }, 5);
}

u16 MPCCTPGC_Init(MopCmdContext context) {
    return MOP_CommandRun(context, "gc init", [](MopCmdContext) -> u16 { return 0; });
}

// clang-format off
constexpr MopCmdNode MPCCTPGC_Commands[] = {
    MOP_KEY(1, "gc", MOP_ACCESS_FIELD, MPCCTPGC_Display, "Display current gc settings"),
    MOP_KEY(2,   "init", MOP_ACCESS_EXPERT, MPCCTPGC_Init, "Set GC parameters to default values"),
};
// clang-format on

} // namespace

u16 MPCCTPGC_CommandsRegister() {
    MOP_NodesRegister(MPCCTPGC_Commands, sizeof MPCCTPGC_Commands);
    return 0;
}

u16 MPCCTPGC_ParametersRegister() {
    return 0;
}

u16 MPCCTPGC_NvsRead() {
    return 0;
}

u16 MPCCTPGC_IsNotPortrait(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPGC_IsNotPortrait", event);
}

u16 MPCCTPGC_IsPortrait(MsgRecord*, u32) {
    MPCUTIL_ActionTrace("MPCCTPGC_IsPortrait");
    return MPC_ERR_NO;
}

u16 MPCCTPGC_MshiftUpdate(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPGC_MshiftUpdate", event);
}

u16 MPCCTPGC_NvsParameterSet(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPGC_NvsParameterSet", event);
}

u16 MPCCTPGC_RegistrationCheck(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPGC_RegistrationCheck", event);
}

// Until the plate's pins set it, the carriage registers on the middle of its
// travel.
u16 MPCCTPGC_RegistrationSet(MsgRecord*, u32 event) {
    MPCGC_DataGet()->media_midpoint = MPCCAR_DataGet()->maximum_travel / 2;
    return MPCUTIL_ActionComplete("MPCCTPGC_RegistrationSet", event);
}

u16 MPCCTPGC_DrumMidpointGet() {
    return MPCGC_DataGet()->drum_midpoint;
}

s32 MPCCTPGC_PinLocGet(u8 index) {
    // Default pin locations from the drum midpoint (mm).
    constexpr s32 dual[] = {-853, -629, -349, 349, 629, 853};
    constexpr s32 single[] = {-349, -125, 156, 349, 629, 853};
    if (index >= 6) {
        return 0;
    }
    const bool two = MPCUTIL_PlatesPerDrumGet() == 2;
    return MPCCTPGC_DrumMidpointGet() + (two ? dual[index] : single[index]);
}

u16 MPCCTPGC_RotationCalculate(MsgRecord*, u32 event) {
    return MPCUTIL_ActionComplete("MPCCTPGC_RotationCalculate", event);
}

namespace {

constexpr u16 MPCCTPGC_ERR_TOO_SHORT = 38174;
constexpr u16 MPCCTPGC_ERR_TOO_LONG = 38175;
constexpr u32 MPCCTPGC_SUBSCAN_MIN = 435000;
constexpr u32 MPCCTPGC_SUBSCAN_MAX = 1200000;
// A plate up to this length registers on the near pins 1 and 2 (it fits
// beside another, or may be rotated); a longer one on pins 4 and 5.
constexpr u32 MPCCTPGC_NEAR_PINS_MAX = 600000;

} // namespace

u16 MPCCTPGC_RegistrationPinsGet(u8, u8, u32 subscan_um, u8, u8* home, u8* away) {
    if (subscan_um < MPCCTPGC_SUBSCAN_MIN)
        return MPCCTPGC_ERR_TOO_SHORT;
    if (subscan_um > MPCCTPGC_SUBSCAN_MAX)
        return MPCCTPGC_ERR_TOO_LONG;
    const u8 base = subscan_um <= MPCCTPGC_NEAR_PINS_MAX ? 1 : 4;
    *home = base;
    *away = static_cast<u8>(base + 1);
    return 0;
}
