// Blinking output start-up: registry record, error list, the step timer and
// the console record.

#include <cstring>

#include "board/bos/bos.h"
#include "board/bos/bos_private.h"
#include "framework/err/err.h"
#include "framework/prd/prd.h"

// Zeroed at load. BOS_Initialize sets the rate, the timer, the slots, the count and the handle
// counter, and sets initialized last.
BosState g_bos = {};

namespace {

constexpr SubsystemInfo BOSINIT_INFO = {
    "BOS", BOS_SUBSYSTEM_ID, "03-Feb-2004 Blinking Output Server Subsystem", 1, 7, 0,
};

// clang-format off
constexpr ErrorListEntry BOSINIT_ERRORS[] = {
    {BOS_NOT_INITIALIZED, "BOS subsytem not initialized - cannot proceed.", ERR_CAT_FATAL},
    {BOS_RATE_TOO_SMALL, "The requested update rate for the BOS subsystem is less than 50 ms", ERR_CAT_FATAL},
    {BOS_OUTPUT_IN_USE, "Error creating BOS group: Output bit already used elsewhere", ERR_CAT_FATAL},
    {BOS_TOO_MANY_OUTPUTS, "Error creating BOS group: Too many outputs in group, max is 15", ERR_CAT_FATAL},
    {BOS_BAD_HANDLE, "BOS Handle specified is invalid, cannot process action", ERR_CAT_FATAL},
    {BOS_BAD_STATE, "New state for BOS group is invalid, cannot update group state.", ERR_CAT_FATAL},
    {BOS_NO_GROUPS, "BOS has run out of empty groups and so cannot create a new one.", ERR_CAT_FATAL},
    {BOS_NO_HANDLE, "BOS timed out trying to find a handle for a new group.", ERR_CAT_FATAL},
    {0, nullptr, 0},
};
// clang-format on

constexpr const char* BOSINIT_SOURCE = "Src\\BOSINIT";
// A smaller rate is a fatal error with a boot restart.
constexpr u32 BOSINIT_MIN_RATE_MS = 50;
constexpr u32 BOSINIT_TIMER_ID = 1;

// Any non-zero status is fatal with a boot restart and reports the operation text along with the
// status.
void BOSINIT_Check(u16 status, const char* operation, u32 line) {
    if (status != 0) {
        ERR_FatalErrorAt(status, ERR_RESTART_BOOT, operation, BOSINIT_SOURCE, line);
    }
}

} // namespace

void BOS_Initialize(u32 rate_ms) {
    // The subsystem record and the error list are added before the rate is checked.
    BOSINIT_Check(PRD_SubsystemInfoRegister(&BOSINIT_INFO), "BOS PRD_SubsystemInfoRegister ", 111);
    BOSINIT_Check(ERR_ErrorListAdd(BOS_SUBSYSTEM_ID, "Blinking Output Server", BOSINIT_ERRORS),
                  "BOS ERR_ErrorListAdd ", 121);
    if (rate_ms < BOSINIT_MIN_RATE_MS) {
        ERR_FatalErrorAt(BOS_RATE_TOO_SMALL, ERR_RESTART_BOOT, "BOS Rate ", BOSINIT_SOURCE, 131);
    }
    g_bos.rate_ms = rate_ms;
    // The timer period in ticks is the rate divided by 50, truncated: 50 ms gives 1 tick and 120
    // ms gives 2. The same value serves as the first expiry and as the repeat period.
    const UNSIGNED ticks = rate_ms * 1000 / 50000;
    // The timer is created disabled and runs only once some group is set to run.
    const STATUS status = NU_Create_Timer(&g_bos.timer, "BOSMAIN", BOS_TimerExpire,
                                          BOSINIT_TIMER_ID, ticks, ticks, NU_DISABLE_TIMER);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    BOSMOP_Initialize();
    // The slots are cleared after the timer exists but before initialized is set, so
    // BOS_GroupCreate is refused until they are ready. Handles start at 1.
    std::memset(g_bos.slots, 0, sizeof g_bos.slots);
    g_bos.count = 0;
    g_bos.next_handle = 1;
    g_bos.initialized = true;
}

// Does not check initialized, so before start-up it reports the zeroed rate. Always returns 0.
u16 BOS_RateGet(u32* rate_ms) {
    *rate_ms = g_bos.rate_ms;
    return 0;
}
