// Least forms of engine actions that the backbone, the clamp transfer and
// the head stage call and that other areas of the engine own: the command
// check, the timer wait, the drum moves and the clamp actuator. Each does
// the least the callers need: the check and wait as the kit has them, the
// drum moves through the drum servo, the clamp actuator as plain rows.

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "framework/msg/msg.h"
#include "plot/drs/drs.h"

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;
constexpr u32 CIRCLE = 360000;
constexpr u32 WINDOW = 500;
constexpr s32 PARK_VELOCITY = 18000;
constexpr u16 ERR_DRUM_POSITION = 40636;
constexpr u16 ERR_TEC_TIMEOUT = 40664;

// Holds DRUM_PENDING while a move is in flight, then the answer's error code, or 0 for a non-error
// answer.
std::atomic<u32> g_drum_answer{0};
constexpr u32 DRUM_PENDING = 0xFFFFFFFFu;

// No command id is carried, so any answer that arrives overwrites g_drum_answer.
u16 DrumAnswer(MsgRecord* message, void*) {
    u16 type = 0;
    u16 code = 0;
    MSG_TypeGet(message, &type);
    MSG_StateGet(message, &code);
    g_drum_answer = type == MSG_TYPE_ERROR ? code : 0;
    MSG_Release(message);
    return 0;
}

// The % operator keeps the sign of the position, so a negative remainder gets one turn added. For
// example, -2000 gives 358000 and 725000 gives 5000.
u32 OnCircle(s64 position) {
    const s64 reduced = position % static_cast<s64>(CIRCLE);
    return static_cast<u32>(reduced < 0 ? reduced + CIRCLE : reduced);
}

// Runs the row through the kit with the safety-loop check, passing the text to log in simulation.
bool Row(const char* text, const MdhctpActuatorRow& row) {
    return MDHCTPKIT_RowStep(P, MdhctpCheck::SAFETY_LOOP, text, "( simulation )\n", row);
}

// The clamp actuator and the TEC lock.
constexpr MdhctpActuatorRow TEC_ON = {
    .slot = {{.on = MDHIO_LEC_OnDrive,
              .off = MDHIO_LEC_OffDrive,
              .arrive = MDHIO_LEC_SensorOn,
              .leave = MDHIO_LEC_SensorOff,
              .arrive_error = ERR_TEC_TIMEOUT,
              .leave_error = ERR_TEC_TIMEOUT}},
    .timeout = 100,
    .settle = 20,
};
// The same row as TEC_ON with the drives and sensors swapped and no settle time.
constexpr MdhctpActuatorRow TEC_OFF = {
    .slot = {{.on = MDHIO_LEC_OffDrive,
              .off = MDHIO_LEC_OnDrive,
              .arrive = MDHIO_LEC_SensorOff,
              .leave = MDHIO_LEC_SensorOn,
              .arrive_error = ERR_TEC_TIMEOUT,
              .leave_error = ERR_TEC_TIMEOUT}},
    .timeout = 100,
};
// Lock has only an off drive: it clears the unlock drive and waits up to 80 for the lock sensor.
constexpr MdhctpActuatorRow TEC_LOCK = {
    .slot = {{.off = MDHIO_TEC_UnlockDrive,
              .arrive = MDHIO_TEC_SensorLock,
              .leave = MDHIO_TEC_SensorUnlock,
              .arrive_error = ERR_TEC_TIMEOUT,
              .leave_error = ERR_TEC_TIMEOUT}},
    .timeout = 80,
};
constexpr MdhctpActuatorRow TEC_UNLOCK = {
    .slot = {{.on = MDHIO_TEC_UnlockDrive,
              .arrive = MDHIO_TEC_SensorUnlock,
              .leave = MDHIO_TEC_SensorLock,
              .arrive_error = ERR_TEC_TIMEOUT,
              .leave_error = ERR_TEC_TIMEOUT}},
    .timeout = 80,
};
// Only a drive is given, with no sensors or timeout.
constexpr MdhctpActuatorRow TEC_UNLOCK_NO_WAIT = {
    .slot = {{.on = MDHIO_TEC_UnlockDrive}},
};

} // namespace

bool MDHCTPENGINE_CommandCheck(const char* name) {
    return MDHCTPKIT_CommandCheck(P, name, MdhctpCheck::SAFETY_LOOP);
}

// Checks for an abort before each one-tick sleep. A count of 0 returns true at once.
bool MDHCTPENGINE_TimerWait(u32 ticks) {
    for (u32 t = 0; t < ticks; ++t) {
        if (MDHCORE_AbortCheck(P))
            return false;
        NU_Sleep(1);
    }
    return true;
}

bool MDHCTPENGINE_DrumMove(s32 position, s32 velocity, bool shortest) {
    // Pending is set before the request is sent, so an answer that arrives at once is not
    // overwritten afterwards.
    g_drum_answer = DRUM_PENDING;
    const u16 status = DRS_DrumMove(nullptr, DrumAnswer, static_cast<s32>(OnCircle(position)),
                                    velocity, shortest ? 1 : 0);
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_13);
    // Waits until an answer has come and the drum has stopped spinning. On abort it returns false
    // with the answer still pending.
    do {
        if (MDHCORE_AbortCheck(P))
            return false;
        NU_Sleep(1);
    } while (g_drum_answer == DRUM_PENDING || DRS_IsSpinning() != 0);
    // One more tick for the position the servo reports to catch up.
    NU_Sleep(1);
    const u32 answer = g_drum_answer;
    return answer == 0 || Fail(static_cast<u16>(answer), MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_DrumPositionCheck(s32 target) {
    if (!MDHCTPENGINE_CommandCheck("Expected drum position check"))
        return false;
    if (MDHCTPKIT_Simulated(P))
        return true;
    s32 position = 0;
    const u16 status = DRS_PositionGet(&position);
    // A failed position read is reported with the servo's own status, not the position error.
    if (status != 0)
        return Fail(status, MDHCTP_BUTTONS_13);
    return MDHCTPUTIL_PositionInWindow(WINDOW, OnCircle(target), OnCircle(position), CIRCLE) ||
           Fail(ERR_DRUM_POSITION, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_DrumToPark() {
    return MDHCTPENGINE_CommandCheck("Drum to park position") &&
           MDHCTPENGINE_DrumMove(MDHCTP_Mh.tec_park_pos, PARK_VELOCITY, true);
}

bool MDHCTPENGINE_DrumToParkActuation() {
    // The subtraction is done in s64, so going below 0 does not wrap as u32 would; OnCircle then
    // folds the result into one turn.
    const s64 target = s64{MDHCTP_Mh.tec_park_pos} - MDHUTIL_CalculatePositionFromOffset(0, 2000);
    return MDHCTPENGINE_CommandCheck("Drum to park actuation position") &&
           MDHCTPENGINE_DrumMove(static_cast<s32>(OnCircle(target)), PARK_VELOCITY, true);
}

bool MDHCTPENGINE_TecOn() {
    return Row("TEC on", TEC_ON);
}
// The force form runs the same row and text as TecOn.
bool MDHCTPENGINE_TecOnForce() {
    return Row("TEC on", TEC_ON);
}
bool MDHCTPENGINE_TecOff() {
    return Row("TEC off", TEC_OFF);
}
bool MDHCTPENGINE_TecLock() {
    return Row("TEC lock", TEC_LOCK);
}
bool MDHCTPENGINE_TecUnlock() {
    return Row("TEC unlock", TEC_UNLOCK);
}
bool MDHCTPENGINE_TecUnlockNoWait() {
    return Row("TEC unlock (no wait)", TEC_UNLOCK_NO_WAIT);
}
