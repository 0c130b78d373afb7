// Actuator commands: switch outputs, wait until sensors arrive and leave
// (or an analog value crosses its limit) within a time-out, let the
// mechanism settle, and report how long each sensor took.

#include <cstring>

#include "board/ios/ios.h"
#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/sta/sta.h"
#include "framework/utl/utl.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"

namespace {

// Index of the second subscript of c->errors: each slot's row holds its arrive, leave and analog
// error codes, and the analog error is always taken from row 0.
constexpr u16 MDHACT_ARRIVE = 0;
constexpr u16 MDHACT_LEAVE = 1;
constexpr u16 MDHACT_ANALOG = 2;
// Only used for the error text: the time-out is reported as c->timeout times this, so a time-out
// of 40 ticks is shown as 2000 ms.
constexpr u32 MDHACT_MS_PER_TICK = 50;
// Buttons offered when a sensor or analog wait fails, so the operator can retry with resume or
// give the media up with release.
constexpr u32 MDHACT_BUTTONS = MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE;

// Zero is raised to 1 because a time of 0 in arrive_ms, leave_ms and analog_ms means "not yet
// seen"; a sensor found in the very first poll must still be recorded as arrived.
u32 MDHACT_ElapsedMs(u32 start) {
    const u32 ms = MCE_TimeElapsedCompute(start, MCE_TimeUsecGet(), true);
    return ms == 0 ? 1 : ms;
}

// The error to record: the code itself when its text takes no values, a
// parameterized error when it takes as many as given, else 40239.
template <class... A> u16 MDHACT_Error(u16 code, u32 wanted, A... values) {
    const char* text = nullptr;
    if (ERR_ErrorStringGet(code, &text) != 0 || text == nullptr)
        return code;
    // The count must equal the number of values this call supplies: a text with three placeholders
    // asked for with four values yields MDH_ERR_PARAMETER_COUNT rather than a half-filled message.
    const u32 count = UTL_FormatArgCount(text);
    if (count == 0)
        return code;
    if (count != wanted)
        return MDH_ERR_PARAMETER_COUNT;
    return ERR_ParamErrorCreate(code, values...);
}

// A raw analog value in the error's units (thousandths when converted).
u32 MDHACT_Units(const MDH_ActuatorCommand* c, u32 raw) {
    // With a conversion the value is scaled by 1000 and truncated through s32, so 2.5 becomes
    // 2500; a negative result is carried as its modular u32 value.
    if (c->conversion == nullptr)
        return raw;
    double value = 0.0;
    c->conversion(raw, &value);
    return static_cast<u32>(static_cast<s32>(value * 1000.0));
}

// On abort the command is cleared here, so every wait loop in MDHCORE_ActuatorMove can return
// false at once; MDHCORE_AbortCheck has already stored the aborted error with resume and release.
bool MDHACT_Aborted(MDH_ActuatorCommand* c, u16 p) {
    if (!MDHCORE_AbortCheck(p))
        return false;
    MDHCORE_ActuatorCommandClear(c);
    return true;
}

} // namespace

// Each exit of MDHCORE_ActuatorMove ends here, so a command is used once: every pointer, the
// time-out, settle and timing_record are zero afterwards and the caller must fill it again before
// the next move.
void MDHCORE_ActuatorCommandClear(MDH_ActuatorCommand* command) {
    std::memset(static_cast<void*>(command), 0, sizeof *command);
}

// Returns true when every watched sensor or the analog limit was reached (or nothing was to be
// watched) and the settle time passed; false on abort, zero time-out or a recorded failure.
bool MDHCORE_ActuatorMove(MDH_ActuatorCommand* c, u16 p, u16 n) {
    // Slots beyond the arrays are ignored rather than indexed.
    if (n > MDH_ACTUATOR_SLOTS)
        n = MDH_ACTUATOR_SLOTS;
    bool arrive_bypassed[MDH_ACTUATOR_SLOTS] = {};
    bool leave_bypassed[MDH_ACTUATOR_SLOTS] = {};
    bool done = true;
    bool sensors = false;
    bool any_bypassed = false;
    // Within each slot the points are read before the outputs are written, so "done" means the
    // outputs were already in the wanted state and every sensor already showed the end position.
    for (u16 i = 0; i < n; ++i) {
        arrive_bypassed[i] = c->arrive[i] != nullptr && IOS_PointBypassGet(*c->arrive[i]);
        leave_bypassed[i] = c->leave[i] != nullptr && IOS_PointBypassGet(*c->leave[i]);
        any_bypassed = any_bypassed || arrive_bypassed[i] || leave_bypassed[i];
        sensors = sensors || c->arrive[i] != nullptr || c->leave[i] != nullptr;
        // An analog command is never taken as done, and a bypassed sensor also forces the wait.
        if ((c->on[i] != nullptr && IOS_PointRead(*c->on[i]) == 0) ||
            (c->off[i] != nullptr && IOS_PointRead(*c->off[i]) != 0) || arrive_bypassed[i] ||
            leave_bypassed[i] || (c->arrive[i] != nullptr && IOS_PointRead(*c->arrive[i]) == 0) ||
            (c->leave[i] != nullptr && IOS_PointRead(*c->leave[i]) != 0) || c->analog != nullptr)
            done = false;
        if (c->on[i] != nullptr)
            IOS_OutputWrite(*c->on[i], 1);
        if (c->off[i] != nullptr)
            IOS_OutputWrite(*c->off[i], 0);
    }
    // Already in place: no waiting, no settle time and no timing record.
    if (done) {
        VBS_Printf(MDH_DEBUG, "Already there\n");
        MDHCORE_ActuatorCommandClear(c);
        return true;
    }
    const bool analog_bypassed = c->analog != nullptr && IOS_AnalogBypassGet(*c->analog);
    // A zero time-out is only refused when there is something to wait for; a command with outputs
    // alone skips both waits and goes straight to settling.
    if ((sensors || c->analog != nullptr) && c->timeout == 0) {
        MDHCORE_ErrorSet(p, MDH_ERR_ACTUATOR_TIMEOUT, MDH_BUTTON_RELEASE);
        MDHCORE_ActuatorCommandClear(c);
        return false;
    }

    u32 arrive_ms[MDH_ACTUATOR_SLOTS] = {};
    u32 leave_ms[MDH_ACTUATOR_SLOTS] = {};
    u32 analog_ms = 0;
    u16 error = 0;
    // Example: direction 1 and limit 500 with readings 480 then 510 is reached on the second read;
    // direction 0 with the same limit would have been reached on the first.
    if (c->analog != nullptr) {
        const u32 start = MCE_TimeUsecGet();
        MDHUTIL_TimerSet(p, c->timeout);
        bool reached = false;
        u32 elapsed = 1;
        u32 value = 0;
        // The countdown lives in the processor's slot and is decremented by
        // MDHUTIL_MasterTimerExpire; the settle wait below reuses the same countdown, so the two
        // waits must stay in sequence.
        while (!reached && !MDHUTIL_TimerExpired(p)) {
            if (MDHACT_Aborted(c, p))
                return false;
            NU_Sleep(1);
            elapsed = MDHACT_ElapsedMs(start);
            value = IOS_GroupValueRead(*c->analog);
            reached = c->direction != 0 ? value >= c->limit : value < c->limit;
            if (reached)
                analog_ms = elapsed;
        }
        // On a time-out the timing record gets the whole wait.
        if (analog_ms == 0)
            analog_ms = elapsed;
        // A bypassed group still waits out the full time-out but never reports a failure.
        if (!reached && !analog_bypassed) {
            const char* group = "";
            IOS_GroupNameGet(*c->analog, &group);
            // The four values are the limit and last reading in the error's units, the time-out in
            // milliseconds, and the group's name.
            error = MDHACT_Error(c->errors[0][MDHACT_ANALOG], 4, MDHACT_Units(c, c->limit),
                                 c->timeout * MDHACT_MS_PER_TICK, MDHACT_Units(c, value), group);
        }
    } else if (sensors) {
        const u32 start = MCE_TimeUsecGet();
        MDHUTIL_TimerSet(p, c->timeout);
        u32 elapsed = 1;
        bool all = false;
        while (!MDHUTIL_TimerExpired(p)) {
            if (MDHACT_Aborted(c, p))
                return false;
            NU_Sleep(1);
            elapsed = MDHACT_ElapsedMs(start);
            all = true;
            for (u16 i = 0; i < n; ++i) {
                const bool arrive_free = c->arrive[i] == nullptr || arrive_bypassed[i];
                const bool leave_free = c->leave[i] == nullptr || leave_bypassed[i];
                // A sensor's first arrival time is kept: arrive waits for a nonzero reading, leave
                // for a zero one, and because elapsed is at least 1 a recorded time is never
                // mistaken for "not yet".
                if (!arrive_free && arrive_ms[i] == 0 && IOS_PointRead(*c->arrive[i]) != 0)
                    arrive_ms[i] = elapsed;
                if (!leave_free && leave_ms[i] == 0 && IOS_PointRead(*c->leave[i]) == 0)
                    leave_ms[i] = elapsed;
                if ((!arrive_free && arrive_ms[i] == 0) || (!leave_free && leave_ms[i] == 0))
                    all = false;
            }
            // A bypassed sensor never tells when it is there: wait it out.
            if (all && !any_bypassed)
                break;
        }
        // Only the first failing slot is reported, and within a slot a missed arrival is reported
        // before a missed departure.
        for (u16 i = 0; i < n && error == 0; ++i) {
            const bool arrive_failed =
                c->arrive[i] != nullptr && !arrive_bypassed[i] && arrive_ms[i] == 0;
            const bool leave_failed =
                c->leave[i] != nullptr && !leave_bypassed[i] && leave_ms[i] == 0;
            const char* name = "";
            if (arrive_failed) {
                IOS_PointNameGet(*c->arrive[i], &name);
                error =
                    MDHACT_Error(c->errors[i][MDHACT_ARRIVE], 2,
                                 c->arrive_text != nullptr ? c->arrive_text : "arrive at", name);
            } else if (leave_failed) {
                IOS_PointNameGet(*c->leave[i], &name);
                error = MDHACT_Error(c->errors[i][MDHACT_LEAVE], 2,
                                     c->leave_text != nullptr ? c->leave_text : "leave", name);
            }
        }
        // Sensors that never came in get the whole wait as their time.
        for (u16 i = 0; i < n; ++i) {
            // Bypassed sensors also have no time, so they are reported with the whole wait too.
            if (c->arrive[i] != nullptr && arrive_ms[i] == 0)
                arrive_ms[i] = elapsed;
            if (c->leave[i] != nullptr && leave_ms[i] == 0)
                leave_ms[i] = elapsed;
        }
    }

    // A failure skips the settle time; a success waits c->settle ticks, still polling for aborts.
    if (error != 0) {
        MDHCORE_ErrorSet(p, error, MDHACT_BUTTONS);
    } else {
        MDHUTIL_TimerSet(p, c->settle);
        while (!MDHUTIL_TimerExpired(p)) {
            if (MDHACT_Aborted(c, p))
                return false;
            NU_Sleep(1);
        }
    }

    // The times are packed with no gaps: one analog time, or every arrive time in slot order
    // followed by every leave time. With arrive sensors in both of two slots and a leave sensor
    // only in slot 1, times is {arrive0, arrive1, leave1}.
    if (c->timing_record != 0) {
        s32 times[2 * MDH_ACTUATOR_SLOTS] = {};
        u16 count = 0;
        if (c->analog != nullptr) {
            times[count++] = static_cast<s32>(analog_ms);
        } else {
            for (u16 i = 0; i < n; ++i) {
                if (arrive_ms[i] != 0)
                    times[count++] = static_cast<s32>(arrive_ms[i]);
            }
            for (u16 i = 0; i < n; ++i) {
                if (leave_ms[i] != 0)
                    times[count++] = static_cast<s32>(leave_ms[i]);
            }
        }
        // Nothing is recorded when no sensor or analog group was timed.
        if (count != 0)
            STA_CounterUpdate(c->timing_record, times);
    }
    MDHCORE_ActuatorCommandClear(c);
    return error == 0;
}
