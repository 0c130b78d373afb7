// The safety loop checks and the safety lists of the drum and the head.

#include "head/hif/hif.h"
#include "media/mdh/mdh.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

// True when the named point reads on; an unknown name reads off, so it gives false here.
bool PRDCTPSAFETY_On(const char* name) {
    return PRDCTPUTIL_PointRead(name);
}

// An unknown or misnamed point counts as off here, so a check built on it reports its panel open.
bool PRDCTPSAFETY_Off(const char* name) {
    return !PRDCTPUTIL_PointRead(name);
}

// The panels checked only with the autoloader (steps 5 to 8); 0 when closed.
u16 PRDCTPSAFETY_AutoloaderPanelsCheck() {
    // The checks run in a fixed order and return the first open panel's code, so with several
    // panels open only the earliest one in this sequence is reported.
    if (PRDCTPSAFETY_Off("SAF_PanelHomeHeadClosed"))
        return 45228;
    // With the MCU bypass option the away head panel is read from its own input; otherwise it is
    // read from the bridge input.
    const char* away_head = PRDCTPUTIL_OptionOn(PRD_OPT_MCU_BYPASS)
                                ? "SAF_PanelAwayHeadClosed"
                                : "SAF_PanelAwayHeadBridgeClosed";
    if (PRDCTPSAFETY_Off(away_head))
        return 45241;
    if (PRDCTPSAFETY_Off("SAF_PanelFrontHoodClosed"))
        return 45217;
    // An open slipsheet bin is narrowed to its rear door (45218) or its cover (45219); if neither
    // of those reads open, the bin itself is reported as 45220.
    if (PRDCTPUTIL_OptionOn(PRD_OPT_MCU) && PRDCTPSAFETY_Off("SAF_PanelSSBinClosed")) {
        if (PRDCTPSAFETY_Off("GSAF_PanelSSBinRearDoorClosed"))
            return 45218;
        if (PRDCTPSAFETY_Off("GSAF_PanelSSBinCoverClosed"))
            return 45219;
        return 45220;
    }
    // The bypass panel input reads on when the panel is open.
    if (PRDCTPUTIL_OptionOn(PRD_OPT_MCU_BYPASS) && PRDCTPSAFETY_On("MBP_SensorDetected") &&
        PRDCTPSAFETY_On("MBSAF_PanelMCUBypassClosed"))
        return 45240;
    return 0;
}

// Without the autoloader the center panel and the table are checked last. With the autoloader the
// autoloader panels take their place, so 45202 and 45203 never come from an autoloader machine.
u16 PRDCTPSAFETY_PanelsCheck() {
    if (PRDCTPSAFETY_Off("SAF_PanelAwaySideClosed"))
        return 35736;
    if (PRDCTPSAFETY_Off("SAF_PanelRearHoodClosed"))
        return 35799;
    if (PRDCTPSAFETY_Off("SAF_LockSolenoidClosed"))
        return 45201;
    if (PRDCTPSAFETY_Off("SAF_PanelHomeSideClosed"))
        return 35734;
    if (PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER))
        return PRDCTPSAFETY_AutoloaderPanelsCheck();
    if (PRDCTPSAFETY_Off("SAF_PanelCenterClosed"))
        return 45202;
    if (PRDCTPSAFETY_Off("SAF_TableCenterClosed"))
        return 45203;
    return 0;
}

// The MCU's doors in the order they are checked, each with its code.
struct PrdctpDoor {
    const char* point;
    u16 code;
};
// Checked in array order, so when two doors are open the earlier row's code wins.
constexpr PrdctpDoor PRDCTPSAFETY_MCU_DOORS[] = {
    {"GSAF_PanelSSBinRearDoorClosed", 45218}, {"GSAF_PanelSSBinCoverClosed", 45219},
    {"MSAF_CassetteDoorCartClosed", 45223},   {"MSAF_RearLeftRightDoorClosed", 45224},
    {"MSAF_SideAccessDoorClosed", 45225},     {"MSAF_RoofRightSideClosed", 45226},
    {"MSAF_RoofLeftSideClosed", 45227},
};

bool PRDCTPSAFETY_FlyoffLatched() {
    return PRD_FlyoffDetectedGet() != 0;
}

bool PRDCTPSAFETY_MediaPartiallyLoaded() {
    return MDH_DrumPartiallyLoadedGet();
}

} // namespace

// The abort switch wins over everything, even with service override on. The override only skips
// the panel checks, and the mechanical safe input is checked last. Example: abort off, override
// off, away side panel open and mechanical safe off gives 35736, not the sense-off code.
u16 PRD_SafetyLoopCheck() {
    if (PRDCTPSAFETY_On("SAF_AbortSwitch"))
        return PRD_EMERGENCY_STOP;
    if (!PRDCTPSAFETY_On("SAF_ServiceOverride")) {
        const u16 panels = PRDCTPSAFETY_PanelsCheck();
        if (panels != 0)
            return panels;
    }
    return PRDCTPSAFETY_Off("SAF_MechSafeOK") ? PRD_SAFETY_SENSE_OFF : 0;
}

// Returns 0 at once unless both the autoloader and the MCU options are on. Then it checks the
// MCU's own inputs in the same pattern as PRD_SafetyLoopCheck: abort gives 45221, the doors are
// checked unless the MCU's override is on, and mechanical safe gives 45222.
u16 PRDCTPUTIL_McuSafetyCheck() {
    if (!PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER) || !PRDCTPUTIL_OptionOn(PRD_OPT_MCU))
        return 0;
    if (PRDCTPSAFETY_On("MSAF_AbortSwitch"))
        return 45221;
    if (!PRDCTPSAFETY_On("MSAF_ServiceOverride")) {
        for (const PrdctpDoor& door : PRDCTPSAFETY_MCU_DOORS) {
            if (PRDCTPSAFETY_Off(door.point))
                return door.code;
        }
    }
    return PRDCTPSAFETY_Off("MSAF_MechSafeOK") ? 45222 : 0;
}

// A failed query of the head interface counts the same as a loop that is not OK.
bool PRDCTPCORE_SafeHeadLoopOk() {
    u8 ok = 0;
    return HIF_SafetyLoopOkGet(&ok) == 0 && ok != 0;
}

// clang-format off
const PRD_SafetyCondition PRD_DrumSpinConditions[] = {
    {"PS_Flyoff", nullptr, 1, 35713, 1},
    {nullptr, PRDCTPSAFETY_FlyoffLatched, 1, 45231, 1},
    {"SAF_MechSafeOK", nullptr, 0, 35720, 1},
    {"SAF_AbortSwitch", nullptr, 1, 35724, 1},
    {"RLR_SensorOn", nullptr, 1, 35714, 1},
    {"RLR_SensorOff", nullptr, 0, 35714, 1},
    {"RLR_OnDrive", nullptr, 1, 35714, 1},
    {"LEC_SensorOn", nullptr, 1, 35758, 1},
    {"LEC_SensorOff", nullptr, 0, 35758, 1},
    {"LEC_OnDrive", nullptr, 1, 35758, 1},
    {"LEC_OffDrive", nullptr, 0, 35758, 1},
    {"BAL_SensorAwaySideExtend", nullptr, 0, 35787, 1},
    {"BAL_SensorAwaySideRetract", nullptr, 0, 35787, 1},
    {"BAL_AwaySideDrive", nullptr, 1, 35787, 1},
    {"BAL_SensorHomeSideExtend", nullptr, 0, 35788, 1},
    {"BAL_SensorHomeSideRetract", nullptr, 0, 35788, 1},
    {"BAL_HomeSideDrive", nullptr, 1, 35788, 1},
    {nullptr, PRDCTPSAFETY_MediaPartiallyLoaded, 1, 35722, 1},
    {nullptr, nullptr, 0, 0, 0},
};

// A subset of the spin list: the flyoff, safety and LEC rows, without the RLR, BAL and
// partial-load rows. Each row names either a point or a predicate, and several rows may share one
// code.
const PRD_SafetyCondition PRD_DrumMoveConditions[] = {
    {"PS_Flyoff", nullptr, 1, 35713, 1},
    {nullptr, PRDCTPSAFETY_FlyoffLatched, 1, 45231, 1},
    {"SAF_MechSafeOK", nullptr, 0, 35720, 1},
    {"SAF_AbortSwitch", nullptr, 1, 35724, 1},
    {"LEC_SensorOn", nullptr, 1, 35758, 1},
    {"LEC_SensorOff", nullptr, 0, 35758, 1},
    {"LEC_OnDrive", nullptr, 1, 35758, 1},
    {"LEC_OffDrive", nullptr, 0, 35758, 1},
    {nullptr, nullptr, 0, 0, 0},
};

// Mixes input rows with the head interface's loop predicate, and ends, like every list here, with
// the all-empty row.
const PRD_SafetyCondition PRD_HeadConditions[] = {
    {"SAF_ServiceOverride", nullptr, 1, 35721, 1},
    {"SAF_MechSafeOK", nullptr, 0, 35720, 1},
    {"SAF_AbortSwitch", nullptr, 1, 35724, 1},
    {"EH_&Cable", nullptr, 0, 35725, 1},
    {"EH_&PowerCable", nullptr, 0, 35726, 1},
    {nullptr, PRDCTPCORE_SafeHeadLoopOk, 1, 35727, 1},
    {"WL_&Power", nullptr, 0, 35728, 1},
    {nullptr, nullptr, 0, 0, 0},
};
// clang-format on
