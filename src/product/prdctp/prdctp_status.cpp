// The product's status groups: their member tables, their registration with
// SST, the decoding of a group's failing member into the code that is
// reported, and the I/O scanner's bypass hook.

#include "framework/err/err.h"
#include "framework/sst/sst.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

// Member faults: presence (the first) to range warning (the last).
constexpr u16 PRDCTPSTATUS_PRESENCE = 35780;
// Codes 35780 to 35784 are the member faults that carry the group's name.
constexpr u16 PRDCTPSTATUS_RANGE_WARNING = 35784;
// The same faults of the system group, without the group's name.
constexpr u16 PRDCTPSTATUS_SYSTEM_PRESENCE = 35748;
// Codes 35748 to 35752 are the system group's faults, built without the group's name.
constexpr u16 PRDCTPSTATUS_SYSTEM_RANGE_WARNING = 35752;
// Reported with its readings converted to kPa.
constexpr u16 PRDCTPSTATUS_PRESSURE = 35772;
constexpr u16 PRDCTPSTATUS_EMERGENCY_STOP = 35724;
// Never reported as it stands: decoding reruns PRD_SafetyLoopCheck to find the cause; 45222 below
// is handled the same way with the MCU check.
constexpr u16 PRDCTPSTATUS_SAFETY_SENSE = 35720;
constexpr u16 PRDCTPSTATUS_MCU_SAFETY_SENSE = 45222;
constexpr u16 PRDCTPSTATUS_CHILLER_FLOW = 45213;
constexpr u16 PRDCTPSTATUS_MCU_ABORT_SWITCH = 45221;

// Statistics counters that the bypass hook updates.
constexpr u32 PRDCTPSTATUS_STAT_BYPASSED = 600;
constexpr u32 PRDCTPSTATUS_STAT_UNBYPASSED = 601;
// Kernel ticks slept between polls of the system settle timer.
constexpr UNSIGNED PRDCTPSTATUS_SETTLE_POLL = 2;

// Every member table ends with this row, because PRDCTPSTATUS_Join stops at the first null point
// name.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_END = {nullptr, 0, 0, 0, 0};

// ---- Member tables ------------------------------------------------------------------------------
// Rows: point, high (digital: the expected value), low, code, order. The
// groups that differ by option are put together from the pieces below.

// clang-format off
constexpr PRD_StatusGroupMember PRDCTPSTATUS_SYSTEM_SUPPLIES[] = {
    {"SY_&24V+", 1, 1, 35780, 1},
    {"SY_&12V+", 1, 1, 35780, 1},
    {"SY_&5V+", 1, 1, 35780, 1},
    {"SY_&12V-", 1, 1, 35780, 1},
    {"SY_&SolenoidHeader", 1, 1, 35780, 2},
    PRDCTPSTATUS_END,
};
// Present only with the autoloader; it shares order 3 with the abort switch that follows it.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_SYSTEM_AUTOLOADER[] = {
    {"MCU_&24V+", 1, 1, 35780, 3},
    PRDCTPSTATUS_END,
};
// Analog rows carry their range as high, then low; system pressure, for example, is valid from 492
// to 1023 counts.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_SYSTEM_REST[] = {
    {"SAF_AbortSwitch", 0, 0, 35724, 3},
    {"SAF_MechSafeOK", 1, 1, 35720, 4},
    {"SAF_&24V+", 1, 1, 35780, 5},
    {"SAF_&48V+", 1, 1, 35780, 5},
    {"SY_MainPower", 1, 1, 35781, 5},
    {"SY_&MainPower", 1, 1, 35780, 5},
    {"SY_FansPower", 1, 1, 35781, 6},
    {"SY_&BrakePower", 1, 1, 35780, 6},
    {"AI_SystemPressure", 1023, 492, 35783, 7},
    {"AI_EngineTemp", 767, 277, 35783, 8},
    {"AI_BallScrewTemp", 767, 277, 35783, 8},
    PRDCTPSTATUS_END,
};

// A fixed table whose MCU inputs report the MCU codes 45221 and 45222.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_SECONDARY_SYSTEM[] = {
    {"SY_&24V+", 1, 1, 35780, 1},
    {"MCU_&24V+", 1, 1, 35780, 1},
    {"SY_&12V+", 1, 1, 35780, 1},
    {"SY_&5V+", 1, 1, 35780, 1},
    {"SY_&12V-", 1, 1, 35780, 1},
    {"SY_&SolenoidHeader", 1, 1, 35780, 2},
    {"MSAF_AbortSwitch", 0, 0, 45221, 3},
    {"MSAF_MechSafeOK", 1, 1, 45222, 4},
    {"MSAF_ServiceOverride", 0, 0, 35781, 5},
    {"AI_SystemPressure", 1023, 492, 35783, 7},
    PRDCTPSTATUS_END,
};

constexpr PRD_StatusGroupMember PRDCTPSTATUS_DRUM[] = {
    {"SAF_MechSafeOK", 1, 1, 35781, 1},
    {"DA_Power", 1, 1, 35782, 2},
    {"DA_&Amplifier", 1, 1, 35780, 2},
    {"TE_&Tach", 1, 1, 35780, 2},
    {"DA_Fault", 0, 0, 35781, 3},
    PRDCTPSTATUS_END,
};

constexpr PRD_StatusGroupMember PRDCTPSTATUS_CARRIAGE[] = {
    {"CAR_&SensorAwaySide", 1, 1, 35780, 1},
    {"CAR_&SensorHomeSide", 1, 1, 35780, 1},
    {"CM_&Motor", 1, 1, 35780, 1},
    {"AI_CarriageAmpTemp", 1000, 100, 35783, 2},
    PRDCTPSTATUS_END,
};

constexpr PRD_StatusGroupMember PRDCTPSTATUS_HEAD_PANELS[] = {
    {"SAF_ServiceOverride", 0, 0, 35781, 1},
    {"SAF_PanelAwaySideClosed", 1, 1, 35781, 2},
    {"SAF_PanelRearHoodClosed", 1, 1, 35781, 2},
    {"SAF_LockSolenoidClosed", 1, 1, 35781, 2},
    {"SAF_PanelHomeSideClosed", 1, 1, 35781, 2},
    {"SAF_PanelCenterClosed", 1, 1, 35781, 2},
    {"SAF_WriteLaserSafeOK", 1, 1, 35781, 2},
    {"SAF_TableCenterClosed", 1, 1, 35781, 3},
    PRDCTPSTATUS_END,
};
// The autoloader set of head panels: the front hood, the away head bridge and the home head panel
// take the place of the center panel and the table.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_HEAD_AUTOLOADER_PANELS[] = {
    {"SAF_ServiceOverride", 0, 0, 35781, 1},
    {"SAF_PanelAwaySideClosed", 1, 1, 35781, 2},
    {"SAF_PanelRearHoodClosed", 1, 1, 35781, 2},
    {"SAF_PanelFrontHoodClosed", 1, 1, 35781, 2},
    {"SAF_LockSolenoidClosed", 1, 1, 35781, 2},
    {"SAF_PanelHomeSideClosed", 1, 1, 35781, 2},
    {"SAF_PanelAwayHeadBridgeClosed", 1, 1, 35781, 2},
    {"SAF_WriteLaserSafeOK", 1, 1, 35781, 2},
    {"SAF_PanelHomeHeadClosed", 1, 1, 35781, 3},
    PRDCTPSTATUS_END,
};
// Used both as the head chiller group and, with the chiller option, as a piece of the head group.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_HEAD_CHILLER[] = {
    {"P_SensorFlowSwitch", 1, 1, 45213, 1},
    PRDCTPSTATUS_END,
};
constexpr PRD_StatusGroupMember PRDCTPSTATUS_HEAD_LASER[] = {
    {"EH_&Cable", 1, 1, 35780, 4},
    {"EH_&PowerCable", 1, 1, 35780, 4},
    {"EH_WriteLaserPower", 1, 1, 35782, 4},
    {"WL_&Power", 1, 1, 35780, 4},
    PRDCTPSTATUS_END,
};
constexpr PRD_StatusGroupMember PRDCTPSTATUS_HEAD_PLATE_DOOR[] = {
    {"PD_&SensorOpen", 1, 1, 35780, 4},
    {"PD_&SensorClosed", 1, 1, 35780, 4},
    PRDCTPSTATUS_END,
};

constexpr PRD_StatusGroupMember PRDCTPSTATUS_ENGINE_SENSORS[] = {
    {"TEC_&SensorClamp", 1, 1, 35780, 1},
    {"TEC_&SensorUnlock", 1, 1, 35780, 1},
    {"TEC_&SensorLock", 1, 1, 35780, 1},
    {"BAL_&SensorAwaySideRetract", 1, 1, 35780, 1},
    {"BAL_&SensorAwaySideExtend", 1, 1, 35780, 1},
    {"BAL_&SensorAwaySideWeight", 1, 1, 35780, 1},
    {"BAL_&SensorHomeSideRetract", 1, 1, 35780, 1},
    {"BAL_&SensorHomeSideExtend", 1, 1, 35780, 1},
    {"BAL_&SensorHomeSideWeight", 1, 1, 35780, 1},
    {"BM_&SensorTiltedLoad", 1, 1, 35780, 1},
    PRDCTPSTATUS_END,
};
// Chosen by PRDCTPUTIL_EngineMembersGet when one sensor serves both the horizontal load and the
// tilted unload.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_ENGINE_UNLOAD_COMBINED[] = {
    {"BM_&SensorHorizontalLoadTiltedUnload", 1, 1, 35780, 1},
    {"BM_&SensorHorizontalUnload", 1, 1, 35780, 1},
    PRDCTPSTATUS_END,
};
constexpr PRD_StatusGroupMember PRDCTPSTATUS_ENGINE_UNLOAD_SEPARATE[] = {
    {"BM_&SensorHorizontalLoad", 1, 1, 35780, 1},
    {"BM_&SensorTiltedUnload", 1, 1, 35780, 1},
    {"BM_&SensorHorizontalUnload", 1, 1, 35780, 1},
    PRDCTPSTATUS_END,
};
constexpr PRD_StatusGroupMember PRDCTPSTATUS_ENGINE_PLATE_DOOR[] = {
    {"PD_&SensorOpen", 1, 1, 35780, 1},
    {"PD_&SensorClosed", 1, 1, 35780, 1},
    PRDCTPSTATUS_END,
};
constexpr PRD_StatusGroupMember PRDCTPSTATUS_ENGINE_LOAD[] = {
    {"PS_&Flyoff", 1, 1, 35780, 1},
    {"PS_&LoadTable1", 1, 1, 35780, 1},
    {"UI_&LightBoard", 1, 1, 35780, 1},
    {"UI_&StartButton1", 1, 1, 35780, 1},
    PRDCTPSTATUS_END,
};
// Used only without the autoloader.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_ENGINE_STANDALONE[] = {
    {"UI_&StartButton2", 1, 1, 35780, 1},
    {"REG_&LightHomeSide", 1, 1, 35780, 1},
    {"REG_&LightAwaySide", 1, 1, 35780, 1},
    {"REG_&Board", 1, 1, 35780, 1},
    PRDCTPSTATUS_END,
};

constexpr PRD_StatusGroupMember PRDCTPSTATUS_REAR_PANEL[] = {
    {"SAF_PanelAwaySideClosed", 1, 1, 35780, 1},
    PRDCTPSTATUS_END,
};
constexpr PRD_StatusGroupMember PRDCTPSTATUS_SERVICE_OVERRIDE[] = {
    {"SAF_ServiceOverride", 0, 0, 35780, 1},
    PRDCTPSTATUS_END,
};
constexpr PRD_StatusGroupMember PRDCTPSTATUS_MCU_SERVICE_OVERRIDE[] = {
    {"MSAF_ServiceOverride", 0, 0, 35780, 1},
    PRDCTPSTATUS_END,
};
constexpr PRD_StatusGroupMember PRDCTPSTATUS_MCU_SAFETY[] = {
    {"MSAF_MechSafeOK", 1, 1, 45222, 1},
    PRDCTPSTATUS_END,
};
// Holds both mechanical safe inputs, so a failure of either loop shows in this group.
constexpr PRD_StatusGroupMember PRDCTPSTATUS_SLIPSHEET_ROLLER[] = {
    {"MSAF_MechSafeOK", 1, 1, 45222, 1},
    {"SAF_MechSafeOK", 1, 1, 35720, 1},
    {"SSR_SensorBinDoorClosed", 1, 1, 35781, 1},
    PRDCTPSTATUS_END,
};
// clang-format on

// The groups put together from pieces, built once at registration and kept
// for SST (which keeps the table's address) for the life of the process.
constexpr u16 PRDCTPSTATUS_ROWS_MAX = 24;
// Each buffer holds at most 23 members plus the end row. Example: the engine group with separate
// sensors and no autoloader joins 10 + 3 + 2 + 4 + 4 = 23 rows, exactly the limit.
PRD_StatusGroupMember g_system_members[PRDCTPSTATUS_ROWS_MAX];
PRD_StatusGroupMember g_head_members[PRDCTPSTATUS_ROWS_MAX];
PRD_StatusGroupMember g_engine_members[PRDCTPSTATUS_ROWS_MAX];

// The "System" group, for the settle-time query.
SST_StatusGroup* g_system_group;

// Copies the pieces (null entries skipped) one after the other, ended by an
// empty row.
template <u16 N>
const PRD_StatusGroupMember* PRDCTPSTATUS_Join(PRD_StatusGroupMember (&out)[PRDCTPSTATUS_ROWS_MAX],
                                               const PRD_StatusGroupMember* const (&pieces)[N]) {
    u16 rows = 0;
    for (const PRD_StatusGroupMember* piece : pieces) {
        for (const PRD_StatusGroupMember* row = piece; row != nullptr && row->io_name != nullptr;
             ++row) {
            // Leaves room for the end row; rows past the 23rd are dropped without a report.
            if (rows + 1 < PRDCTPSTATUS_ROWS_MAX)
                out[rows++] = *row;
        }
    }
    // Even with every piece null, the result is a table holding only the end row.
    out[rows] = PRDCTPSTATUS_END;
    return out;
}

// PRDCTPSTATUS_Join skips a null piece, so the option decides whether these rows appear.
const PRD_StatusGroupMember* PRDCTPSTATUS_When(u16 option, const PRD_StatusGroupMember* piece) {
    return PRDCTPUTIL_OptionOn(option) ? piece : nullptr;
}

const PRD_StatusGroupMember* PRDCTPSTATUS_Unless(u16 option, const PRD_StatusGroupMember* piece) {
    return PRDCTPUTIL_OptionOn(option) ? nullptr : piece;
}

// One group to register: its members (a fixed table, or one put together
// from the options), its callback, the texts of the fatal errors when either
// step fails, and whether it exists with the options.
struct PrdctpStatusGroup {
    const char* name;
    const PRD_StatusGroupMember* members;
    // When set, it is called at registration and takes precedence over members.
    const PRD_StatusGroupMember* (*build)();
    SstGroupCallback callback;
    const char* register_failure;
    const char* callback_failure;
    u16 option; // 0: always
};

// clang-format off
constexpr PrdctpStatusGroup PRDCTPSTATUS_GROUPS[] = {
    {"System", nullptr, PRDCTPUTIL_SystemMembersGet, PRDCTPUTIL_SystemStatusCallback, "Cannot register system status group callback", "Cannot register system status group callback", 0},
    {"SecSystem", PRDCTPSTATUS_SECONDARY_SYSTEM, nullptr, PRDCTPUTIL_SecondarySystemStatusCallback, "Cannot register secondary system status group callback", "Cannot register secondary system status group callback", 0},
    {"Drum", PRDCTPSTATUS_DRUM, nullptr, PRDCTPUTIL_DrumHardwareCallback, "Cannot register drum HW group callback", "Cannot register drum HW group callback", 0},
    {"Carriage", PRDCTPSTATUS_CARRIAGE, nullptr, PRDCTPUTIL_CarriageHardwareCallback, "Cannot register carriage HW group callback", "Cannot register carriage HW group callback", 0},
    {"Head", nullptr, PRDCTPUTIL_HeadMembersGet, PRDCTPUTIL_HeadStatusCallback, "Cannot register head HW group callback", "Cannot register head HW group callback", 0},
    {"Engine", nullptr, PRDCTPUTIL_EngineMembersGet, PRDCTPUTIL_EngineStatusCallback, "Cannot register Engine HW group callback", "Cannot register Engine HW group callback", 0},
    {"Rear away side panel", PRDCTPSTATUS_REAR_PANEL, nullptr, PRDCTPUTIL_RearPanelCallback, "Cannot register rear away side panel loop status group", "Cannot register rear away side panel loop status group callback", 0},
    {"Head chiller", PRDCTPSTATUS_HEAD_CHILLER, nullptr, PRDCTPUTIL_HeadChillerCallback, "Cannot register head chiller status group", "Cannot register head chiller status group callback", PRD_OPT_CHILLER},
    {"Service override", PRDCTPSTATUS_SERVICE_OVERRIDE, nullptr, PRDCTPUTIL_ServiceOverrideCallback, "Cannot register service override status group", "Cannot register service override status group callback", 0},
    {"MCU Service override", PRDCTPSTATUS_MCU_SERVICE_OVERRIDE, nullptr, PRDCTPUTIL_McuServiceOverrideCallback, "Cannot register MCU service override status group", "Cannot register service override status group callback", 0},
    {"MCU safety", PRDCTPSTATUS_MCU_SAFETY, nullptr, PRDCTPUTIL_McuSafetyCallback, "Cannot register MCU safety status group", "Cannot register MCU safety status group callback", 0},
    {"Slipsheet roller", PRDCTPSTATUS_SLIPSHEET_ROLLER, nullptr, PRDCTPUTIL_SlipsheetRollerCallback, "Cannot register slipsheet roller status group", "Cannot register slipsheet roller status group callback", 0},
};
// clang-format on

bool PRDCTPSTATUS_IsOneOf(u16 code, u16 first, u16 last) {
    // Inclusive at both ends.
    return code >= first && code <= last;
}

// The codes that are reported as they are.
bool PRDCTPSTATUS_IsPlainCode(u16 code) {
    // The panel, door and abort codes from the safety checks pass through unchanged. 45222 is not
    // in the list because it is decoded before this check.
    return code == PRDCTPSTATUS_EMERGENCY_STOP || code == 35734 || code == 35736 || code == 35799 ||
           PRDCTPSTATUS_IsOneOf(code, 45201, 45203) || code == PRDCTPSTATUS_CHILLER_FLOW ||
           PRDCTPSTATUS_IsOneOf(code, 45217, PRDCTPSTATUS_MCU_ABORT_SWITCH) ||
           PRDCTPSTATUS_IsOneOf(code, 45223, 45227);
}

// A parameterized error of the member's fault: with the group's name for
// the group codes, without it for the system codes; analog members add
// their reading and range.
u16 PRDCTPSTATUS_FaultCreate(u16 code, const char* group, const SST_StatusGroupInfo& info,
                             u16* out) {
    // Only member kinds from input to analog get a fault text. Any other kind reports not
    // applicable and leaves out unwritten.
    if (info.kind < SST_KIND_INPUT || info.kind > SST_KIND_ANALOG)
        return PRD_NOT_APPLICABLE;
    const bool analog = info.kind == SST_KIND_ANALOG;
    // Codes from 35780 up are group faults. Codes below are system faults, whose analog form puts
    // the reading last instead of first and leaves out the group name.
    if (code >= PRDCTPSTATUS_PRESENCE)
        *out = analog ? ERR_ParamErrorCreate(code, group, info.description, info.io_name,
                                             info.value, info.low, info.high)
                      : ERR_ParamErrorCreate(code, group, info.description, info.io_name);
    else
        *out = analog ? ERR_ParamErrorCreate(code, info.description, info.io_name, info.low,
                                             info.high, info.value)
                      : ERR_ParamErrorCreate(code, info.description, info.io_name);
    return 0;
}

// The count is cut to 16 bits and the kPa result is truncated toward zero, so 37.9 kPa is reported
// as 37. If the conversion does not write its result, the value is 0.
u32 PRDCTPSTATUS_Kpa(u32 count) {
    double kpa = 0.0;
    UTL_PressureConvert(UTL_PRESSURE_KPA, static_cast<u16>(count), &kpa);
    return static_cast<u32>(kpa);
}

} // namespace

// ---- Member tables by option --------------------------------------------------------------------

const PRD_StatusGroupMember* PRDCTPUTIL_SystemMembersGet() {
    // With the autoloader the order is the supplies, the MCU supply, then the rest; without it the
    // MCU row is left out.
    const PRD_StatusGroupMember* const pieces[] = {
        PRDCTPSTATUS_SYSTEM_SUPPLIES,
        PRDCTPSTATUS_When(PRD_OPT_AUTOLOADER, PRDCTPSTATUS_SYSTEM_AUTOLOADER),
        PRDCTPSTATUS_SYSTEM_REST,
    };
    return PRDCTPSTATUS_Join(g_system_members, pieces);
}

const PRD_StatusGroupMember* PRDCTPUTIL_HeadMembersGet() {
    const bool autoloader = PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER);
    // One of the two panel sets, then the chiller row when that option is on, the laser rows, and
    // the plate door rows only without the autoloader.
    const PRD_StatusGroupMember* const pieces[] = {
        autoloader ? PRDCTPSTATUS_HEAD_AUTOLOADER_PANELS : PRDCTPSTATUS_HEAD_PANELS,
        PRDCTPSTATUS_When(PRD_OPT_CHILLER, PRDCTPSTATUS_HEAD_CHILLER),
        PRDCTPSTATUS_HEAD_LASER,
        PRDCTPSTATUS_Unless(PRD_OPT_AUTOLOADER, PRDCTPSTATUS_HEAD_PLATE_DOOR),
    };
    return PRDCTPSTATUS_Join(g_head_members, pieces);
}

// The combined load/unload sensor serves when the large drum and the
// 101-degree load are both on or both off.
const PRD_StatusGroupMember* PRDCTPUTIL_EngineMembersGet() {
    // Compares the two options for equality: both on or both off picks the combined table, and one
    // on by itself picks the separate one.
    const bool combined =
        PRDCTPUTIL_OptionOn(PRD_OPT_LARGE_DRUM) == PRDCTPUTIL_OptionOn(PRD_OPT_101_DEGREE_LOAD);
    const PRD_StatusGroupMember* const pieces[] = {
        PRDCTPSTATUS_ENGINE_SENSORS,
        combined ? PRDCTPSTATUS_ENGINE_UNLOAD_COMBINED : PRDCTPSTATUS_ENGINE_UNLOAD_SEPARATE,
        PRDCTPSTATUS_Unless(PRD_OPT_AUTOLOADER, PRDCTPSTATUS_ENGINE_PLATE_DOOR),
        PRDCTPSTATUS_ENGINE_LOAD,
        PRDCTPSTATUS_Unless(PRD_OPT_AUTOLOADER, PRDCTPSTATUS_ENGINE_STANDALONE),
    };
    return PRDCTPSTATUS_Join(g_engine_members, pieces);
}

// ---- Registration -------------------------------------------------------------------------------

void PRDCTPUTIL_StatusGroupsRegister() {
    // Groups register in table order; a group is skipped only when it has an option and that
    // option is off.
    for (const PrdctpStatusGroup& g : PRDCTPSTATUS_GROUPS) {
        if (g.option != 0 && !PRDCTPUTIL_OptionOn(g.option))
            continue;
        SST_StatusGroup* handle = nullptr;
        const PRD_StatusGroupMember* members = g.build != nullptr ? g.build() : g.members;
        u16 status = SST_StatusGroupRegister(g.name, members, &handle);
        // Either failure raises a fatal error with the boot restart option.
        if (status != 0)
            ERR_FatalError(status, ERR_RESTART_BOOT, g.register_failure);
        status = SST_StatusGroupCallbackSet(handle, g.callback);
        if (status != 0)
            ERR_FatalError(status, ERR_RESTART_BOOT, g.callback_failure);
        // The System group is found by its callback, not by its name; PRD_SystemStatusErrorGet
        // uses its handle.
        if (g.callback == PRDCTPUTIL_SystemStatusCallback)
            g_system_group = handle;
    }
}

// ---- Decoding -----------------------------------------------------------------------------------

const char* PRDCTPUTIL_StatusGroupNameGet(SST_StatusGroup* group) {
    const char* name = nullptr;
    // A failed query and a null name both give "Unknown".
    if (SST_StatusGroupNameGet(group, &name) != 0 || name == nullptr)
        return "Unknown";
    return name;
}

u16 PRDCTPUTIL_StatusGroupErrorGet(SST_StatusGroup* group, u16* code) {
    SST_StatusGroupInfo info = {};
    // The return value is the group's current failure code, and 0 means healthy.
    const u16 current = SST_StatusGroupInfoGet(group, &info);
    if (current == 0) {
        *code = 0;
        return 0;
    }
    // The generic sense code is replaced by the loop's own cause as checked now, which may be 0 if
    // the loop has closed since.
    if (current == PRDCTPSTATUS_SAFETY_SENSE) {
        *code = PRD_SafetyLoopCheck();
        return 0;
    }
    if (current == PRDCTPSTATUS_MCU_SAFETY_SENSE) {
        *code = PRDCTPUTIL_McuSafetyCheck();
        return 0;
    }
    if (PRDCTPSTATUS_IsPlainCode(current)) {
        *code = current;
        return 0;
    }
    // Codes in the member fault ranges become parameterized errors; the result is
    // PRD_NOT_APPLICABLE for an unsuitable member kind.
    if (PRDCTPSTATUS_IsOneOf(current, PRDCTPSTATUS_PRESENCE, PRDCTPSTATUS_RANGE_WARNING) ||
        PRDCTPSTATUS_IsOneOf(current, PRDCTPSTATUS_SYSTEM_PRESENCE,
                             PRDCTPSTATUS_SYSTEM_RANGE_WARNING))
        return PRDCTPSTATUS_FaultCreate(current, PRDCTPUTIL_StatusGroupNameGet(group), info, code);
    if (current == PRDCTPSTATUS_PRESSURE) {
        // In the order the text shows them: reading, low, high.
        *code =
            ERR_ParamErrorCreate(current, PRDCTPSTATUS_Kpa(info.value), PRDCTPSTATUS_Kpa(info.low),
                                 PRDCTPSTATUS_Kpa(info.high), info.io_name);
        return 0;
    }
    // Any other code leaves the code unwritten.
    return PRD_NOT_APPLICABLE;
}

// Callers act only once the system group has settled after its last change.
// Without a registered group there is nothing to report.
u16 PRD_SystemStatusErrorGet(u16* code) {
    // Blocks the caller with no time limit, polling every 2 ticks until the system timer has
    // expired.
    while (PRDCTPUTIL_TimerExpiredGet(PRD_TIMER_SYSTEM) == 0)
        NU_Sleep(PRDCTPSTATUS_SETTLE_POLL);
    // When the System group has not been registered, the result is reported as healthy.
    if (g_system_group == nullptr) {
        *code = 0;
        return 0;
    }
    return PRDCTPUTIL_StatusGroupErrorGet(g_system_group, code);
}

// ---- Bypass hook --------------------------------------------------------------------------------

// The console that changed the bypass shows it already: the line is a trace.
// The statistics table may not be registered yet: its refusal is ignored.
u16 PRDCTPUTIL_BypassCallback(const char* name, u16 bypassed) {
    // Any nonzero value counts as set, and the hook returns 0 in both cases.
    if (bypassed != 0) {
        VBS_Printf(PRDCTP_DEBUG, "Bypass set: %s\n", name);
        STA_CounterUpdate(PRDCTPSTATUS_STAT_BYPASSED, name);
    } else {
        VBS_Printf(PRDCTP_DEBUG, "Bypass cleared: %s\n", name);
        STA_CounterUpdate(PRDCTPSTATUS_STAT_UNBYPASSED, name);
    }
    return 0;
}
