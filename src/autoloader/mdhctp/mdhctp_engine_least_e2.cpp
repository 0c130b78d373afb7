// Least forms of engine functions that other areas own (the processor's
// checks, the drum operations, the media checks, the backbone and the
// clamp state), as small as plate loading and the actuators need them.

#include <atomic>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/drs/drs.h"

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr auto Fail = MdhctpSteps<P>::Fail;
// One full drum turn in servo position units. Targets are reduced modulo this value.
constexpr u32 LEAST_CIRCLE = 360000;
// Half-width of the window around a target that counts as in position.
constexpr u32 LEAST_WINDOW = 500;
// Velocity used for the moves to the clamp-load and park-actuation positions.
constexpr s32 LEAST_VELOCITY = 18000;

// The drum command in flight and its answer; an answer for any other
// command (one whose wait was given up) is dropped.
std::atomic<u32> g_command{0};
std::atomic<bool> g_answered{false};
std::atomic<u16> g_result{0};

// The message is released before the command id is compared, so dropped answers are released too.
// An error message yields its code, a state message with a code other than 1 yields 40201, and
// anything else yields 0. For example, data 7 with g_command at 8 is dropped.
u16 LEAST_Answer(MsgRecord* message, void* data) {
    u16 type = 0;
    u16 code = 0;
    MSG_TypeGet(message, &type);
    MSG_StateGet(message, &code);
    MSG_Release(message);
    if (static_cast<u32>(reinterpret_cast<uword>(data)) != g_command)
        return 0;
    g_result = static_cast<u16>(
        type == MSG_TYPE_ERROR ? code : (type == MSG_TYPE_STATE && code != 1 ? 40201 : 0));
    g_answered = true;
    return 0;
}

// Used for the stop command, whose answer is not awaited.
u16 LEAST_Release(MsgRecord* message, void*) {
    MSG_Release(message);
    return 0;
}

// The flag is cleared before the number is raised, so an answer still marked from an earlier
// command cannot be taken as this one's. The new number travels as the message data.
void* LEAST_Next() {
    g_answered = false;
    return reinterpret_cast<void*>(static_cast<uword>(++g_command));
}

// Polls once a tick until an answer is taken or an abort is seen. On abort the wait is abandoned,
// so a late answer is dropped.
bool LEAST_AnswerWait(u16* result) {
    for (;;) {
        if (MDHCTPENGINE_DrumAnswerPoll(result))
            return true;
        if (MDHCORE_AbortCheck(P)) {
            MDHCTPENGINE_DrumWaitAbandon();
            return false;
        }
        NU_Sleep(1);
    }
}

// Converts a micrometre offset from position 0 into a drum position through the util helper.
u32 LEAST_Angle(u32 micrometres) {
    return MDHUTIL_CalculatePositionFromOffset(0, micrometres);
}

// The target is reduced onto the circle before the compare; the read position is compared as
// given.
bool LEAST_InWindow(u32 target) {
    s32 position = 0;
    DRS_PositionGet(&position);
    return MDHCTPUTIL_PositionInWindow(LEAST_WINDOW, target % LEAST_CIRCLE,
                                       static_cast<u32>(position), LEAST_CIRCLE);
}

} // namespace

bool MDHCTPENGINE_CommandCheck(const char* name) {
    return MDHCTPKIT_CommandCheck(P, name, MdhctpCheck::SAFETY_LOOP);
}

bool MDHCTPENGINE_EngineCheck() {
    return MDHCTPENGINE_CommandCheck(nullptr);
}

bool MDHCTPENGINE_Simulated() {
    return MDHCTPKIT_Simulated(P);
}

// Checks for an abort before each one-tick sleep. A count of 0 returns true at once.
bool MDHCTPENGINE_TimerWait(u32 ticks) {
    VBS_Printf(MDH_DEBUG, "Starting timer with %lu time\n", static_cast<unsigned long>(ticks));
    for (u32 left = ticks; left != 0; --left) {
        if (MDHCORE_AbortCheck(P))
            return false;
        NU_Sleep(1);
    }
    return true;
}

// Returns the servo's status for the request. A nonzero value means it was refused; the final
// result arrives later through LEAST_Answer.
u16 MDHCTPENGINE_DrumMoveStart(s32 position, s32 velocity, bool shortest) {
    return DRS_DrumMove(LEAST_Next(), LEAST_Answer, position, velocity, shortest ? 1 : 0);
}

// Taking the answer clears the flag, so each answer is seen by exactly one poll.
bool MDHCTPENGINE_DrumAnswerPoll(u16* result) {
    if (!g_answered)
        return false;
    g_answered = false;
    *result = g_result;
    return true;
}

bool MDHCTPENGINE_DrumStillWait() {
    return MDHCTPKIT_PollUntil(
               P, [] { return DRS_IsSpinning() == 0; }, 2) == MdhctpPoll::MET;
}

// Raising the command number makes LEAST_Answer drop the answer of the abandoned move.
void MDHCTPENGINE_DrumWaitAbandon() {
    ++g_command;
    g_answered = false;
}

bool MDHCTPENGINE_DrumStopSend() {
    return DRS_DrumStop(nullptr, LEAST_Release) == 0;
}

// The move can fail at three stages: refusal, an error answer, or the drum not coming to rest
// within the kit poll.
bool MDHCTPENGINE_DrumMove(s32 position, s32 velocity, bool shortest) {
    const u16 refused = MDHCTPENGINE_DrumMoveStart(position, velocity, shortest);
    if (refused != 0)
        return Fail(refused, MDHCTP_BUTTONS_13);
    u16 result = 0;
    if (!LEAST_AnswerWait(&result))
        return false;
    if (result != 0)
        return Fail(result, MDHCTP_BUTTONS_13);
    return MDHCTPENGINE_DrumStillWait();
}

bool MDHCTPENGINE_DrumStatic() {
    if (!MDHCTPENGINE_CommandCheck("Drum static"))
        return false;
    const u16 refused = DRS_DrumSpinDown(LEAST_Next(), LEAST_Answer);
    if (refused != 0)
        return Fail(refused, MDHCTP_BUTTONS_13);
    u16 result = 0;
    if (!LEAST_AnswerWait(&result))
        return false;
    // Unlike DrumMove, spin-down does not wait for the drum to stand still after the answer.
    return result == 0 || Fail(result, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_DrumStoppedCheck() {
    if (!MDHCTPENGINE_CommandCheck("Ensuring drum stopped"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    // Reads three times with five ticks of sleep after each, so it fails with 40635 after 15 ticks
    // of spinning.
    for (u16 i = 0; i < 3; ++i) {
        if (DRS_IsSpinning() == 0)
            return true;
        NU_Sleep(5);
    }
    return Fail(40635, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_DrumPositionCheck(u32 target) {
    if (!MDHCTPENGINE_CommandCheck("Expected drum position check"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    return LEAST_InWindow(target) || Fail(40636, MDHCTP_BUTTONS_13);
}

// This check runs no command check and has no simulation skip.
bool MDHCTPENGINE_LecUnloadPositionCheck() {
    return LEAST_InWindow(static_cast<u32>(MDHCTP_Mh.load_pos)) || Fail(40686, MDHCTP_BUTTONS_13);
}

// Every position is accepted.
bool MDHCTPENGINE_TecActuationPositionCheck(u32) {
    return true;
}

// Both roller moves target load_pos plus the horizontal unload offset plus the angle for 130000
// micrometres, reduced modulo a turn. Load takes the shortest way at load_vel; unload turns the
// other way at the negated unload_vel.
bool MDHCTPENGINE_DrumToRollerLoad() {
    const u32 target =
        static_cast<u32>(MDHCTP_Mh.load_pos + MDHCTP_Mh.bm_horizontal_unload_offset) +
        LEAST_Angle(130000);
    return MDHCTPENGINE_DrumMove(static_cast<s32>(target % LEAST_CIRCLE), MDHCTP_Mh.load_vel, true);
}

bool MDHCTPENGINE_DrumToRollerUnload() {
    const u32 target =
        static_cast<u32>(MDHCTP_Mh.load_pos + MDHCTP_Mh.bm_horizontal_unload_offset) +
        LEAST_Angle(130000);
    return MDHCTPENGINE_DrumMove(static_cast<s32>(target % LEAST_CIRCLE), -MDHCTP_Mh.unload_vel,
                                 false);
}

bool MDHCTPENGINE_DrumToLecLoad() {
    return MDHCTPENGINE_DrumMove(MDHCTP_Mh.load_pos, LEAST_VELOCITY, true);
}

// A result below 0 is wrapped by adding one turn. For example, if park is 1000 and the angle is
// 1500, the target is 359500.
bool MDHCTPENGINE_DrumToParkActuation() {
    const s32 target = MDHCTP_Mh.tec_park_pos - static_cast<s32>(LEAST_Angle(2000));
    return MDHCTPENGINE_DrumMove(target < 0 ? target + static_cast<s32>(LEAST_CIRCLE) : target,
                                 LEAST_VELOCITY, true);
}

bool MDHCTPENGINE_MediaUnloadToLoadTable() {
    if (!MDHCTPENGINE_CommandCheck("Unload media to load table"))
        return false;
    // If the drum is already in the load window, nothing moves and the roller is left as it is.
    if (LEAST_InWindow(static_cast<u32>(MDHCTP_Mh.load_pos)))
        return true;
    return MDHCTPENGINE_DrumMove(MDHCTP_Mh.load_pos, -MDHCTP_Mh.unload_vel, false) &&
           MDHCTPENGINE_RollerOffNoWait();
}

bool MDHCTPENGINE_MediaOffCheck() {
    if (!MDHCTPENGINE_CommandCheck("No media on drum check"))
        return false;
    // Reads the cached media state rather than any sensor.
    switch (MDHCTPUTIL_MediaInEngineGet()) {
    case MDHCTP_MEDIA_PARTLY_ON_DRUM:
        return Fail(40629, MDH_BUTTON_RELEASE);
    case MDHCTP_MEDIA_ON_DRUM:
        return Fail(40630, MDH_BUTTON_RELEASE);
    default:
        return true;
    }
}

// These backbone and clamp-state forms succeed without doing anything.
bool MDHCTPENGINE_BackboneHorizontalLoad() {
    return true;
}

bool MDHCTPENGINE_BackboneHorizontalLoadNoWait() {
    return true;
}

bool MDHCTPENGINE_BackboneHorizontalUnload() {
    return true;
}

bool MDHCTPENGINE_BackboneTiltedUnload() {
    return true;
}

bool MDHCTPENGINE_BackboneTiltedLoad() {
    return true;
}

bool MDHCTPENGINE_TecClampsStateCheck() {
    return true;
}
