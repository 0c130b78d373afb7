// The abort registry, the doors, the drum brake, the fans and the motion
// hooks of the drum servo and the plot engine.

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "media/mds/mds.h"
#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"
#include "product/prdctp/prdctp_private.h"

namespace {

// Door mask bits 0 and 1. Lock and unlock act only when both bits are set: mask 1 or 2 does
// nothing, while 3 or 7 acts.
constexpr u32 PRDCTPABORT_BOTH_DOORS = 3;
// Ticks given to NU_Sleep after every brake request, including one that finds the brake already in
// the requested state.
constexpr UNSIGNED PRDCTPABORT_BRAKE_SETTLE = 3;

// Filled during start-up only, read without a lock afterwards.
PRD_AbortEntry g_abort_table[PRD_ABORT_ENTRIES];
// Number of filled rows in g_abort_table. Only PRD_AbortRegister raises it, and it checks the
// count against PRD_ABORT_ENTRIES (25) before storing.
u8 g_abort_count;

} // namespace

// ---- Aborts -------------------------------------------------------------------------------------

u16 PRD_AbortRegister(const char* name, PRD_AbortType type, PRD_AbortFunction function) {
    // A null function is refused before the table is touched, so no row that dispatch later calls
    // through holds a null pointer.
    if (function == nullptr)
        return PRD_CALLBACK_INVALID;
    // The 26th registration reaches this fatal error, which requests a warm restart.
    if (g_abort_count >= PRD_ABORT_ENTRIES)
        ERR_FatalErrorAt(PRD_ABORT_TABLE_FULL, ERR_RESTART_WARM,
                         "PRD -> Abort table is full, needs to be increased in size",
                         "Src\\Prd\\PRDCTPapi", 2841);
    // Rows are appended in call order, which is the order PRD_AbortDispatch follows.
    g_abort_table[g_abort_count++] = {name, type, function};
    return 0;
}

// Scans every row, so several functions may share one type and each gets the same code. The result
// is 0 whatever the functions do.
u16 PRD_AbortDispatch(PRD_AbortType type, u32 code) {
    for (u8 i = 0; i < g_abort_count; ++i) {
        if (g_abort_table[i].type == type)
            g_abort_table[i].function(type, code);
    }
    return 0;
}

// Returns the live array rather than a copy; the count is the value at the time of the call.
const PRD_AbortEntry* PRD_AbortTableGet(u8* count) {
    *count = g_abort_count;
    return g_abort_table;
}

// Functions registered for PRD_ABORT_USER get 35779 from here and 0 from
// PRDCTPCORE_UserAbortClear, which is how they tell a raise from a clear.
void PRDCTPCORE_UserAbortRaise() {
    PRD_AbortDispatch(PRD_ABORT_USER, PRD_USER_ABORT);
}

void PRDCTPCORE_UserAbortClear() {
    PRD_AbortDispatch(PRD_ABORT_USER, 0);
}

// Only raises; clearing is left to PRDCTPCORE_UserAbortClear.
u16 PRD_UserAbortSet() {
    PRDCTPCORE_UserAbortRaise();
    return 0;
}

// ---- Doors --------------------------------------------------------------------------------------

// Only a mask with both doors locks or unlocks anything.
u16 PRD_DoorsLock(u32 mask) {
    // Locking has no idle or spin check, unlike unlocking, so it is allowed at any time.
    VBS_Printf(PRDCTP_DEBUG, "PRD_DoorsLock( )\n");
    if ((mask & PRDCTPABORT_BOTH_DOORS) == PRDCTPABORT_BOTH_DOORS) {
        PRDCTPUTIL_PointWrite("SAF_HoodLock", true);
        VBS_Printf(PRDCTP_DEBUG, "Set PRDCTPDATA_SAF_HoodLock to TRUE\n");
    }
    return 0;
}

u16 PRD_DoorsUnlock(u32 mask) {
    VBS_Printf(PRDCTP_DEBUG, "PRD_DoorsUnlock( )\n");
    // Both refusals return before any point is written, so a refused unlock leaves the hood lock
    // as it was.
    if (!MDS_ReturnTrue())
        return PRD_DOORS_NOT_IDLE;
    if (DRS_IsSpinning() != 0)
        return PRD_DOORS_DRUM_SPINNING;
    if ((mask & PRDCTPABORT_BOTH_DOORS) == PRDCTPABORT_BOTH_DOORS) {
        PRDCTPUTIL_PointWrite("SAF_HoodLock", false);
        VBS_Printf(PRDCTP_DEBUG, "Set PRDCTPDATA_SAF_HoodLock to FALSE\n");
        // Without the autoloader option, unlocking also drops PD_CloseDrive.
        if (!PRDCTPUTIL_OptionOn(PRD_OPT_AUTOLOADER))
            PRDCTPUTIL_PointWrite("PD_CloseDrive", false);
    }
    return 0;
}

// ---- Brake and fans -----------------------------------------------------------------------------

u16 PRDCTPCORE_DrumBrakeEngage() {
    // Writes only when the read differs, but sleeps in both cases, so each call blocks the caller
    // for the settle ticks.
    if (!PRDCTPCORE_DrumBrakeRead())
        PRDCTPUTIL_PointWrite("SAF_DrumBrake", true);
    NU_Sleep(PRDCTPABORT_BRAKE_SETTLE);
    return 0;
}

u16 PRDCTPCORE_DrumBrakeRelease() {
    if (PRDCTPCORE_DrumBrakeRead())
        PRDCTPUTIL_PointWrite("SAF_DrumBrake", false);
    NU_Sleep(PRDCTPABORT_BRAKE_SETTLE);
    return 0;
}

// Public names for the engage and release pair; both return 0.
u16 PRD_DrumBrakeOn() {
    return PRDCTPCORE_DrumBrakeEngage();
}

u16 PRD_DrumBrakeOff() {
    return PRDCTPCORE_DrumBrakeRelease();
}

bool PRDCTPCORE_DrumBrakeRead() {
    return PRDCTPUTIL_PointRead("SAF_DrumBrake");
}

void PRDCTPCORE_FansOn() {
    PRDCTPUTIL_PointWrite("SY_FansPower", true);
}

bool PRDCTPCORE_FansRead() {
    return PRDCTPUTIL_PointRead("SY_FansPower");
}

bool PRDCTPCORE_ChillerDriveRead() {
    return PRDCTPUTIL_PointRead("P_PumpRelayK1");
}

bool PRDCTPCORE_CoolantFlowRead() {
    return PRDCTPUTIL_PointRead("P_SensorFlowSwitch");
}

bool PRDCTPCORE_AbortSwitchRead() {
    return PRDCTPUTIL_PointRead("SAF_AbortSwitch");
}

// ---- Motion hooks: they allow every motion ------------------------------------------------------

u16 PRD_DrumSpinSafeMessage() {
    VBS_Printf(PRDCTP_DEBUG, "Ensuring that the drum is safe to spin\n");
    return 0;
}

u16 PRD_DrumMoveSafeMessage() {
    VBS_Printf(PRDCTP_DEBUG, "Ensuring that the drum is safe to move\n");
    return 0;
}

u16 PRD_DrumTorqueSafeMessage() {
    VBS_Printf(PRDCTP_DEBUG, "Ensuring that the drum is safe to torque\n");
    return 0;
}

u16 PRD_HeadSafeMessage() {
    VBS_Printf(PRDCTP_DEBUG, "Checking to ensure that the head is safe\n");
    return 0;
}
