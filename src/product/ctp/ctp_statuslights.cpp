// The status light column: blue, green and the error light driven as one
// blink group. Callers request states; the request of highest priority is
// shown. Requests and the shown state are guarded by "PROGSEMA".

#include <cstring>

#include "board/bos/bos.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/prm/prm.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "product/ctp/ctp.h"
#include "product/ctp/ctp_private.h"

namespace {

constexpr u16 CTPSL_GROUP = 51;
constexpr const char* CTPSL_SOURCE = "Src\\Ctp\\CTPstatuslights";
constexpr const char* CTPSL_LOCK_TEXT = "CTP_StatusLights_Control";
// The debug channel for unknown-key reports.
constexpr VbsMsgId CTPSL_EXPERT = VBS_EXPERT | 72;
// Every pattern step lasts this long.
constexpr u32 CTPSL_STEP_MS = 500;

// The store, default and limits of the reminder parameter: 10 s by default, from 0 to 600 s.
constexpr u8 CTPSL_BBRAM = PRM_STORE_BBRAM;
constexpr double CTPSL_REMINDER_DEFAULT = 10;
constexpr double CTPSL_REMINDER_MIN = 0;
constexpr double CTPSL_REMINDER_MAX = 600;

// clang-format off
constexpr PRM_ParameterDescriptor CTPSL_PARAMETERS[] = {
    {CTP_REMINDER_KEY, &CTPSL_BBRAM, PRM_TYPE_FIXED, 1, 1, &CTPSL_REMINDER_DEFAULT, &CTPSL_REMINDER_MAX, &CTPSL_REMINDER_MIN, "PlotCompleteReminder", "seconds", CTP_StatusLights_NvsUpdate, PRM_ACCESS_NORMAL, 1, nullptr},
    {0, nullptr, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr},
};
// clang-format on

// Step words: bit 0 blue, bit 1 green, bit 2 the error light.
constexpr u16 CTPSL_OFF[] = {0, BOS_PATTERN_END};
// A flashing pattern alternates its light word with 0, each step CTPSL_STEP_MS long, so it is on
// 500 ms and off 500 ms. One-word patterns stay lit.
constexpr u16 CTPSL_BLUE[] = {1, BOS_PATTERN_END};
constexpr u16 CTPSL_BLUE_FLASHING[] = {1, 0, BOS_PATTERN_END};
constexpr u16 CTPSL_GREEN[] = {2, BOS_PATTERN_END};
constexpr u16 CTPSL_GREEN_FLASHING[] = {2, 0, BOS_PATTERN_END};
constexpr u16 CTPSL_ERROR_FLASHING[] = {4, 0, BOS_PATTERN_END};
constexpr u16 CTPSL_BLUE_GREEN_FLASHING[] = {3, 0, BOS_PATTERN_END};

// Off has no row; CTPSL_Drive handles it by switching the group off.
struct CtpslStatePattern {
    CTP_StatusLightState state;
    BosPattern pattern;
};

// clang-format off
constexpr CtpslStatePattern CTPSL_PATTERNS[] = {
    {CTP_LIGHT_WAITING_FOR_MEDIA, CTPSL_BLUE},
    {CTP_LIGHT_MEDIA_LOADING, CTPSL_GREEN},
    {CTP_LIGHT_IMAGING, CTPSL_GREEN},
    {CTP_LIGHT_ALMOST_DONE, CTPSL_GREEN_FLASHING},
    {CTP_LIGHT_DONE_IMAGING, CTPSL_GREEN_FLASHING},
    {CTP_LIGHT_MEDIA_UNLOADING, CTPSL_GREEN_FLASHING},
    {CTP_LIGHT_WAITING_FOR_REMOVAL, CTPSL_BLUE_FLASHING},
    {CTP_LIGHT_MEDIA_EJECTING, CTPSL_GREEN_FLASHING},
    {CTP_LIGHT_PROCESSING_JOBS, CTPSL_GREEN},
    {CTP_LIGHT_ERROR, CTPSL_ERROR_FLASHING},
    {CTP_LIGHT_OPERATOR_INTERVENTION, CTPSL_BLUE_GREEN_FLASHING},
};

// Requests in the order they win.
constexpr CTP_StatusLightState CTPSL_PRIORITY[] = {
    CTP_LIGHT_ERROR,
    CTP_LIGHT_WAITING_FOR_REMOVAL,
    CTP_LIGHT_OPERATOR_INTERVENTION,
    CTP_LIGHT_WAITING_FOR_MEDIA,
    CTP_LIGHT_ALMOST_DONE,
    CTP_LIGHT_DONE_IMAGING,
    CTP_LIGHT_MEDIA_UNLOADING,
    CTP_LIGHT_MEDIA_EJECTING,
    CTP_LIGHT_MEDIA_LOADING,
    CTP_LIGHT_IMAGING,
    CTP_LIGHT_PROCESSING_JOBS,
};
// clang-format on

NU_SEMAPHORE g_ctpsl_lock;
// The state on the lights. CTP_StatusLights_Set can change it without touching the requests.
CTP_StatusLightState g_ctpsl_shown = CTP_LIGHT_OFF;
// One bit for each requested state, set and cleared by CTP_StatusLights_Control.
CTP_StatusLightState g_ctpsl_requests = 0;
// The reminder as the parameter service delivers it, returned unchanged by
// CTP_StatusLights_ReminderGet.
u32 g_ctpsl_reminder = 0;
// Blink-rate ticks for each pattern step, never below 1.
u16 g_ctpsl_multiple = 1;
// The group handle from BOS_GroupCreate, used by every drive.
u16 g_ctpsl_group = 0;

void CTPSL_InitCheck(s32 status, const char* text) {
    if (status != 0)
        ERR_FatalError(status, ERR_RESTART_BOOT, text);
}

// The semaphore is not taken during start-up, before any task runs.
void CTPSL_Lock(u32 line) {
    // The line argument only goes into the fatal report, to tell the call sites apart.
    if (NUC_InitPhaseQuery())
        return;
    const STATUS status = NU_Obtain_Semaphore(&g_ctpsl_lock, NU_SUSPEND);
    if (status != NU_SUCCESS)
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, CTPSL_LOCK_TEXT, CTPSL_SOURCE, line);
}

void CTPSL_Unlock(u32 line) {
    if (NUC_InitPhaseQuery())
        return;
    const STATUS status = NU_Release_Semaphore(&g_ctpsl_lock);
    if (status != NU_SUCCESS)
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, CTPSL_LOCK_TEXT, CTPSL_SOURCE, line);
}

// The walk follows CTPSL_PRIORITY, not bit order. Requests IMAGING|ERROR (4 | 512) pick ERROR, and
// no request gives OFF.
CTP_StatusLightState CTPSL_Pick(CTP_StatusLightState requests) {
    for (CTP_StatusLightState state : CTPSL_PRIORITY)
        if ((requests & state) != 0)
            return state;
    return CTP_LIGHT_OFF;
}

// Off switches the group off; a mapped state runs its pattern; any other
// value leaves the lights alone.
u16 CTPSL_Drive(CTP_StatusLightState state) {
    if (state == CTP_LIGHT_OFF)
        return BOS_GroupControl(g_ctpsl_group, BOS_OFF);
    for (const CtpslStatePattern& row : CTPSL_PATTERNS) {
        if (row.state != state)
            continue;
        // The pattern is loaded first, and the group runs only if loading succeeded. The first
        // non-zero status is returned.
        const u16 status = BOS_PatternUpdate(g_ctpsl_group, row.pattern, g_ctpsl_multiple);
        return status != 0 ? status : BOS_GroupControl(g_ctpsl_group, BOS_RUN);
    }
    // An unmapped value, such as two bits together, leaves the lights as they are.
    return 0;
}

bool CTPSL_SingleBit(CTP_StatusLightState state) {
    // True for exactly one set bit. For 8, 8 & 7 = 0 gives true; for 12, 12 & 11 = 8 gives false;
    // 0 gives false.
    return state != 0 && (state & (state - 1)) == 0;
}

void CTPSL_ReminderRead() {
    s32 reminder = 0;
    CTPSL_InitCheck(PRM_ParameterGet(CTP_REMINDER_KEY, &reminder, sizeof reminder),
                    "PlotCompleteReminder");
    g_ctpsl_reminder = static_cast<u32>(reminder);
}

} // namespace

void CTP_StatusLights_Initialize() {
    const STATUS created = NU_Create_Semaphore(&g_ctpsl_lock, "PROGSEMA", 1, NU_FIFO);
    if (created != NU_SUCCESS)
        ERR_NucleusFatal(created);
    // The parameter table is registered before CTPSL_ReminderRead reads its key.
    CTPSL_InitCheck(PRM_RegisterTable(CTPSL_GROUP, "statuslights", CTPSL_PARAMETERS),
                    "Cannot register info with PRM subsystem");
    CTPMOP_CommandsRegister();
    CTPSL_ReminderRead();
    g_ctpsl_shown = CTP_LIGHT_OFF;
    g_ctpsl_requests = 0;
    u32 rate_ms = 0;
    CTPSL_InitCheck(BOS_RateGet(&rate_ms), "BOS_RateGet");
    // A 100 ms rate gives 5 ticks for each 500 ms step. A rate over 500 ms gives 0, which is
    // raised to 1, and a zero rate gives 1.
    const u32 multiple = rate_ms == 0 ? 1 : CTPSL_STEP_MS / rate_ms;
    g_ctpsl_multiple = static_cast<u16>(multiple < 1 ? 1 : multiple);
    // The group starts on the off pattern with three lights, in the bit order of the step words.
    CTPSL_InitCheck(BOS_GroupCreate(&g_ctpsl_group, CTPSL_OFF, g_ctpsl_multiple, 3,
                                    "UI_LightStatusBlue", "UI_LightStatusGreen", "UI_LightError"),
                    "BOS_GroupCreate");
}

u16 CTP_StatusLights_Control(CTP_StatusLightState state, bool on) {
    CTPSL_Lock(233);
    // Off with on false, or a value with several bits, changes no request, but the pick below
    // still runs.
    if (on && state == CTP_LIGHT_OFF)
        g_ctpsl_requests = 0;
    else if (CTPSL_SingleBit(state))
        g_ctpsl_requests = on ? g_ctpsl_requests | state : g_ctpsl_requests & ~state;
    u16 status = 0;
    const CTP_StatusLightState pick = CTPSL_Pick(g_ctpsl_requests);
    // The lights are driven only when the pick differs from the shown state, which may have been
    // stored by CTP_StatusLights_Set. The shown state is updated before the drive, whatever the
    // drive returns.
    if (pick != g_ctpsl_shown) {
        g_ctpsl_shown = pick;
        status = CTPSL_Drive(pick);
    }
    CTPSL_Unlock(327);
    return status;
}

u16 CTP_StatusLights_Set(CTP_StatusLightState state) {
    CTPSL_Lock(163);
    u16 status = 0;
    // Once the error state is shown it blocks Set. Only a Control call whose pick differs from it
    // moves the lights off it.
    if (g_ctpsl_shown != CTP_LIGHT_ERROR && state != g_ctpsl_shown) {
        g_ctpsl_shown = state;
        status = CTPSL_Drive(state);
    }
    CTPSL_Unlock(187);
    return status;
}

CTP_StatusLightState CTP_StatusLights_StateGet() {
    return g_ctpsl_shown;
}

u16 CTP_StatusLights_ReminderGet(u32* reminder) {
    *reminder = g_ctpsl_reminder;
    return 0;
}

u16 CTP_StatusLights_NvsUpdate(u16 key, void* value, u16, u16, u16, u32) {
    if (key == CTP_REMINDER_KEY) {
        s32 reminder = 0;
        // The first four bytes of the new value are taken as a signed word, as in
        // CTPSL_ReminderRead.
        std::memcpy(&reminder, value, sizeof reminder);
        g_ctpsl_reminder = static_cast<u32>(reminder);
    } else {
        // Any other key only gets a debug line; the callback still returns 0.
        VBS_Printf(CTPSL_EXPERT, "Unknown key %lu passed to CTP_StatusLights_NvsUpdate\n",
                   static_cast<unsigned long>(key));
    }
    return 0;
}
