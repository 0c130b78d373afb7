// The engine's drum operations: every turn of the drum goes through the drum
// servo, which answers each command through F_CallbackFn; the callback
// queues the result on "MDHDRMQ", where the engine task waits for it. Also
// the drum positions the engine uses, the checks that guard the clamps and
// the roller, the two unloads that release the roller and the backbone on the
// way, and the calibration of the LEC position and the backbone offsets.
//
// Each drum command gets its own pending word, whose address travels to the
// servo as the callback data: 7601 while the engine waits for the answer,
// 7200 once the wait is over or given up. A late answer to a command whose
// wait was given up (an abort) finds its word at 7200 and is dropped; an
// answer queued meanwhile carries its command's number and the next wait
// drops it too, so a stale answer is never taken for the current command's.

#include <atomic>

#include "autoloader/mdhctp/mdhctp_engine.h"
#include "autoloader/mdhctp/mdhctp_private.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u16 P = MDHCTP_ENGINE;
constexpr s32 C = static_cast<s32>(MDHCTPENGINE_CIRCLE);
constexpr s32 DRUM_VELOCITY = 18000; // milli-RPM
constexpr u32 STANDSTILL_POLL = 2;   // ticks
constexpr u32 STOPPED_RETRY = 5;     // ticks
constexpr u32 BACKBONE_SETTLE = 40;  // ticks
constexpr u32 RELEASE_DELAY = 10;    // ticks between roller and backbone
constexpr const char* NOT_SENT = "Drum message not sent, check drum error.\n";
constexpr const char* MOVE_FAILED = "Drum did not move properly. Check drum error.\n";

// One pending word per drum command, in a ring as deep as the reply queue.
struct DrumSlot {
    std::atomic<u16> word{MDHCTPENGINE_DRUM_IDLE};
    std::atomic<u32> number{0};
};
constexpr u32 SLOTS = 8;
DrumSlot g_slots[SLOTS];
u32 g_command = 0; // the number of the current drum command
DrumSlot* g_current = nullptr;

enum class Wait : u8 { ANSWERED, NONE, ABORTED };

s32 Normalize(s64 position) {
    s64 p = position % C;
    if (p < 0)
        p += C;
    return static_cast<s32>(p);
}

// A signed angle in [-180000, 180000).
s32 Signed(s64 delta) {
    const s32 p = Normalize(delta);
    return p >= C / 2 ? p - C : p;
}

// The angle of a surface length (micrometres), from the drum's diameter.
s32 A(s32 microns) {
    if (microns >= 0)
        return static_cast<s32>(MDHUTIL_CalculatePositionFromOffset(0, static_cast<u32>(microns)));
    return -static_cast<s32>(MDHUTIL_CalculatePositionFromOffset(0, static_cast<u32>(-microns)));
}

bool InWindow(s64 target, s32 position) {
    return MDHCTPUTIL_PositionInWindow(MDHCTPENGINE_WINDOW, static_cast<u32>(Normalize(target)),
                                       static_cast<u32>(Normalize(position)), MDHCTPENGINE_CIRCLE);
}

// Whether `position` lies on the arc from `from` forward to `to`, taken on
// the circle (the arc may pass through 0); an arc that ends before it
// begins holds nothing.
bool OnArc(s64 from, s64 to, s32 position) {
    const s64 length = to - from;
    if (length < 0)
        return false;
    if (length >= C)
        return true;
    return Normalize(s64{position} - from) <= length;
}

s32 Position() {
    s32 position = 0;
    DRS_PositionGet(&position);
    return Normalize(position);
}

bool Fail(u16 code, u32 buttons) {
    MDHCORE_ErrorSet(P, code, buttons);
    return false;
}

// A new drum command: answers left from earlier commands are dropped and
// the next pending word is armed. The callback data to send with it.
void* CommandBegin() {
    MSG_QueueFlush(&MDHCTP_DrumQueue);
    ++g_command;
    g_current = &g_slots[g_command % SLOTS];
    g_current->number = g_command;
    g_current->word = MDHCTPENGINE_DRUM_PENDING;
    return g_current;
}

// The wait is over (answered, refused or given up): a later answer to this
// command is dropped.
void CommandEnd() {
    if (g_current != nullptr)
        g_current->word = MDHCTPENGINE_DRUM_IDLE;
    g_current = nullptr;
}

// One look at the reply queue (`block`: wait a tick at a time until the
// answer comes or an abort ends the wait). ANSWERED puts the drum's result
// in *result.
Wait AnswerTake(bool block, u16* result) {
    for (;;) {
        MsgRecord* msg = nullptr;
        const u16 status =
            MSG_WaitForResponses(&msg, &MDHCTP_DrumQueue, 0, 1, MDHCTPENGINE_DRUM_PENDING);
        if (status == 0 && msg != nullptr) {
            const u32 number = msg->body.state.argument;
            uword value = 0;
            const u16 read = MSG_StateParamGet(msg, 0, &value);
            const u16 released = MSG_Release(msg);
            if (number == g_command) {
                *result = read != 0 ? read : released != 0 ? released : static_cast<u16>(value);
                CommandEnd();
                return Wait::ANSWERED;
            }
            VBS_Printf(MDH_DEBUG, "Dropping a drum answer of an earlier command\n");
            continue;
        }
        if (msg != nullptr)
            MSG_Release(msg);
        if (!block)
            return Wait::NONE;
        if (MDHCORE_AbortCheck(P)) {
            CommandEnd();
            return Wait::ABORTED;
        }
        NU_Sleep(1);
    }
}

// The drum's error: `text` traced; a flyoff found by the engine check wins.
bool DrumFailed(const char* text, u16 result) {
    VBS_Printf(MDH_SERVICE, "%s", text);
    if (MDHCTPENGINE_EngineCheck())
        MDHCORE_ErrorSet(P, result, MDHCTP_BUTTONS_13);
    return false;
}

// A command the servo would not take.
bool NotSent(const char* text, u16 status) {
    CommandEnd();
    VBS_Printf(MDH_SERVICE, "%s", text);
    return Fail(status, MDHCTP_BUTTONS_13);
}

// Waits for the answer of the command just sent.
bool AnswerWait(const char* failed) {
    u16 result = 0;
    if (AnswerTake(true, &result) == Wait::ABORTED)
        return false;
    return result == 0 || DrumFailed(failed, result);
}

bool StandstillWait() {
    while (DRS_IsSpinning() != 0) {
        if (MDHCORE_AbortCheck(P))
            return false;
        NU_Sleep(STANDSTILL_POLL);
    }
    return true;
}

bool MoveSend(s32 position, s32 velocity, bool shortest) {
    void* slot = CommandBegin();
    const u16 status =
        DRS_DrumMove(slot, F_CallbackFn, Normalize(position), velocity, shortest ? 1 : 0);
    return status == 0 || NotSent(NOT_SENT, status);
}

bool MediaPartialRefused() {
    if (!MDHCTPENGINE_IsMediaPartial())
        return false;
    MDHCORE_ErrorSet(P, MDHCTPENGINE_ERR_MEDIA_PARTIAL, MDH_BUTTON_RELEASE);
    return true;
}

// ---- Targets ------------------------------------------------------------------------------------

enum class Guard : u8 {
    NONE,       // the move starts at once
    LOAD_TABLE, // within the window already, or the load table empty; no plate partly on
    TEC,        // the clamps may be actuated at the target; no plate partly on
};

enum class Base : u8 {
    LEC,  // LoadPos + the backbone's offset
    PARK, // TECParkPos + the backbone's offset
    LOAD_POS,
    HORIZONTAL_UNLOAD, // LoadPos + BMHorizontalUnloadOffset
    TILTED_UNLOAD,     // LoadPos + BMTiltedUnloadOffset
    TILTED_LOAD,       // LoadPos + BMTiltedLoadOffset
};

enum class Speed : u8 { FIXED, LOAD, UNLOAD_BACK, UNLOAD_FORWARD };

struct Target {
    const char* check;
    Base base;
    s32 add;           // a surface length in micrometres added to the base
    bool tec_adjust;   // the add is 60150 um less TECAdjust
    bool plate_length; // the main-scan length is added too
    Speed speed;
    bool shortest;
    Guard guard;
    bool trace_first; // traced before the guard
    const char* trace;
};

constexpr const char* ROLLER = "Roller position for the drum is %li millidegrees\n";
constexpr const char* LECLOAD = "Leading Edge Clamp position for the drum is %li millidegrees\n";
constexpr const char* TECUNLOAD = "Trailing Edge Clamp position for the drum is %li millidegrees\n";
constexpr s32 TEC_DISTANCE = 60150;
constexpr s32 ROLLER_DISTANCE = 130000;
constexpr s32 PARK_ACTUATION = -2000;

// clang-format off
constexpr Target TO_ROLLER = {"Drum to roller position", Base::LEC, ROLLER_DISTANCE, false, false, Speed::FIXED, true, Guard::LOAD_TABLE, false, ROLLER};
constexpr Target TO_LEC = {"Drum to LEC position", Base::LEC, 0, false, false, Speed::FIXED, true, Guard::LOAD_TABLE, false, "LEC position for the drum is %li millidegrees\n"};
constexpr Target TO_TEC = {"Drum to TEC position", Base::LEC, 0, true, false, Speed::FIXED, true, Guard::LOAD_TABLE, false, "TEC position for the drum is %li millidegrees\n"};
constexpr Target TO_PARK = {"Drum to park position", Base::PARK, 0, false, false, Speed::FIXED, true, Guard::LOAD_TABLE, true, "Park position for the drum is %li millidegrees\n"};
constexpr Target TO_PARK_ACTUATION = {"Drum to park actuation position", Base::PARK, PARK_ACTUATION, false, false, Speed::FIXED, true, Guard::LOAD_TABLE, true, "Park actuation position for the drum is %li millidegrees\n"};
constexpr Target TO_ROLLER_LOAD = {"Drum to roller load position", Base::HORIZONTAL_UNLOAD, ROLLER_DISTANCE, false, false, Speed::LOAD, true, Guard::NONE, false, ROLLER};
constexpr Target TO_ROLLER_UNLOAD = {"Drum to roller unload position", Base::HORIZONTAL_UNLOAD, ROLLER_DISTANCE, false, false, Speed::UNLOAD_BACK, false, Guard::NONE, false, ROLLER};
constexpr Target TO_LEC_LOAD = {"Drum to LEC load position", Base::LOAD_POS, 0, false, false, Speed::FIXED, true, Guard::NONE, false, LECLOAD};
constexpr Target TO_LEC_UNLOAD = {"Drum to LEC unload position", Base::LOAD_POS, 0, false, false, Speed::UNLOAD_BACK, false, Guard::NONE, false, LECLOAD};
constexpr Target TO_LEC_UNLOAD_SHORTEST = {"Drum to LEC unload position (shortest)", Base::LOAD_POS, 0, false, false, Speed::UNLOAD_FORWARD, true, Guard::NONE, false, LECLOAD};
constexpr Target AUTO_TO_LEC_UNLOAD_SHORTEST = {"Drum to LEC unload position (shortest)", Base::TILTED_LOAD, 0, false, false, Speed::UNLOAD_BACK, true, Guard::NONE, false, LECLOAD};
constexpr Target TO_TEC_UNLOAD = {"Drum to TEC unload position", Base::HORIZONTAL_UNLOAD, 0, true, true, Speed::FIXED, true, Guard::TEC, false, TECUNLOAD};
constexpr Target AUTO_TO_TEC_UNLOAD = {"Drum to TEC unload position", Base::TILTED_UNLOAD, 0, true, true, Speed::FIXED, true, Guard::TEC, false, TECUNLOAD};
// clang-format on

s32 Velocity(Speed speed) {
    switch (speed) {
    case Speed::LOAD:
        return MDHCTP_Mh.load_vel;
    case Speed::UNLOAD_BACK:
        return -MDHCTP_Mh.unload_vel;
    case Speed::UNLOAD_FORWARD:
        return MDHCTP_Mh.unload_vel;
    case Speed::FIXED:
        break;
    }
    return DRUM_VELOCITY;
}

bool BaseGet(Base base, s64* out) {
    const MdhctpMhCache& mh = MDHCTP_Mh;
    s32 offset = 0;
    switch (base) {
    case Base::LEC:
    case Base::PARK:
        if (!MDHCTPENGINE_BackboneOffsetGet(&offset))
            return false;
        *out = s64{base == Base::LEC ? mh.load_pos : mh.tec_park_pos} + offset;
        return true;
    case Base::LOAD_POS:
        *out = mh.load_pos;
        return true;
    case Base::HORIZONTAL_UNLOAD:
        *out = s64{mh.load_pos} + mh.bm_horizontal_unload_offset;
        return true;
    case Base::TILTED_UNLOAD:
        *out = s64{mh.load_pos} + mh.bm_tilted_unload_offset;
        return true;
    case Base::TILTED_LOAD:
        *out = s64{mh.load_pos} + mh.bm_tilted_load_offset;
        return true;
    }
    return false;
}

// The main-scan length of the running command, micrometres.
s32 PlateLength() {
    const MDS_Arguments* a = MDH_Processors[P].arguments;
    return a != nullptr ? static_cast<s32>(a->mainscan_mm) * 1000 : 0;
}

bool TargetGet(const Target& t, s64* target) {
    s64 base = 0;
    if (!BaseGet(t.base, &base))
        return false;
    s64 value = base + A(t.tec_adjust ? TEC_DISTANCE - MDHCTP_Mh.tec_adjust : t.add);
    if (t.plate_length)
        value += A(PlateLength());
    *target = value;
    return true;
}

bool TargetRun(const Target& t) {
    if (!MDHCTPENGINE_CommandCheck(t.check))
        return false;
    s64 target = 0;
    if (!TargetGet(t, &target))
        return false;
    if (t.trace_first)
        VBS_Printf(MDH_DEBUG, t.trace, static_cast<long>(target));
    switch (t.guard) {
    case Guard::LOAD_TABLE:
        if (!InWindow(target, Position()) && !MDHCTPENGINE_LoadTableEmptyCheck())
            return false;
        if (MediaPartialRefused())
            return false;
        break;
    case Guard::TEC:
        if (!MDHCTPENGINE_TecActuationPositionCheck(static_cast<u32>(Normalize(target))))
            return false;
        if (MediaPartialRefused())
            return false;
        break;
    case Guard::NONE:
        break;
    }
    if (!t.trace_first)
        VBS_Printf(MDH_DEBUG, t.trace, static_cast<long>(target));
    return MDHCTPENGINE_DrumMove(Normalize(target), Velocity(t.speed), t.shortest);
}

// ---- Unloads ------------------------------------------------------------------------------------

struct Unload {
    const char* check;
    Base target;  // start and target of the move, and the window's lower end
    Base release; // the window's upper end, less the release distances
    bool (*backbone)();
};

constexpr s32 RELEASE_DISTANCE = 200000; // micrometres, beyond the roller distance

bool UnloadRun(const Unload& u) {
    if (!MDHCTPENGINE_CommandCheck(u.check))
        return false;
    s64 target = 0;
    s64 upper = 0;
    BaseGet(u.target, &target);
    BaseGet(u.release, &upper);
    upper += A(RELEASE_DISTANCE) + A(ROLLER_DISTANCE);
    if (InWindow(target, Position()))
        return true;
    if (!MoveSend(Normalize(target), -MDHCTP_Mh.unload_vel, false))
        return false;

    // Until the drum is seen within the release window, or the move's answer
    // comes first (then the drum has stopped at the target, which lies in
    // the window).
    bool answered = false;
    for (;;) {
        u16 result = 0;
        const Wait w = AnswerTake(false, &result);
        if (w == Wait::ANSWERED) {
            if (result != 0)
                return DrumFailed(MOVE_FAILED, result);
            answered = true;
            break;
        }
        if (MDHCORE_AbortCheck(P)) {
            CommandEnd();
            return false;
        }
        const s32 position = Position();
        NU_Sleep(1);
        if (OnArc(target, upper, position))
            break;
    }

    // The roller and the backbone let go while the drum still turns.
    if (!MDHCTPENGINE_RollerOffNoWait()) {
        CommandEnd();
        return false;
    }
    NU_Sleep(RELEASE_DELAY);
    if (!u.backbone()) {
        CommandEnd();
        return false;
    }
    if (!answered && !AnswerWait(MOVE_FAILED))
        return false;
    return StandstillWait();
}

// clang-format off
constexpr Unload TO_LOAD_TABLE = {"Unload media to load table", Base::LOAD_POS, Base::HORIZONTAL_UNLOAD, MDHCTPENGINE_BackboneHorizontalLoadNoWait};
constexpr Unload TO_UNLOAD_TABLE = {"Unload media to unload table", Base::TILTED_LOAD, Base::TILTED_UNLOAD, MDHCTPENGINE_BackboneTiltedLoadNoWait};
// clang-format on

// Stores an offset from the current drum position.
bool OffsetStore(const char* trace, bool (*store)(s32), s32 value) {
    VBS_Printf(MDH_CUSTOMER, trace, value);
    return store(value);
}

} // namespace

// ---- Answers from the servo ---------------------------------------------------------------------

u16 F_CallbackFn(MsgRecord* message, void* user_argument) {
    auto* slot = static_cast<DrumSlot*>(user_argument);
    const u16 word = slot != nullptr ? slot->word.load() : 0;
    VBS_Printf(MDH_DEBUG, "CORE Monitor callback: User Arg = %u\n", static_cast<unsigned>(word));
    u16 type = 0;
    MSG_TypeGet(message, &type);
    u16 result = 0;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(message, &state);
        if (state == 1) {
            VBS_Printf(MDH_EXPERT, "External subsystem command finished\n");
        } else {
            VBS_Printf(MDH_CUSTOMER, "%s unrecognized state type\n", "Error");
            result = MDH_ERR_NO_ERROR_CODE;
        }
    } else if (type == MSG_TYPE_ERROR) {
        result = MSG_ErrorMessageToError(message);
    } else {
        VBS_Printf(MDH_CUSTOMER, "%s unrecognized message type\n", "Error");
    }
    MSG_Release(message);

    if (word == MDHCTPENGINE_DRUM_PENDING) {
        MsgRecord* answer = nullptr;
        if (MSG_Request(&answer) != 0 || answer == nullptr)
            return 0;
        // The argument names the command the answer belongs to.
        MSG_StateSetup(answer, 1, slot->number.load(), 1, P_INTEGER, result);
        MSG_CmdCodeSet(answer, MDHCTPENGINE_DRUM_PENDING);
        if (MSG_Send(answer, &MDHCTP_DrumQueue) != 0)
            MSG_Release(answer);
    } else if (word == MDHCTPENGINE_DRUM_IDLE) {
        VBS_Printf(MDH_DEBUG, "Software error F_CallbackFn in engine core!\n");
    } else {
        VBS_Printf(MDH_CUSTOMER, "%s unrecognized User Arg\n", "Error");
    }
    return 0;
}

u16 MDHCTPENGINE_DrumStopCallback(MsgRecord* message, void*) {
    MSG_Release(message);
    return 0;
}

bool MDHCTPENGINE_DrumStopSend() {
    return DRS_DrumStop(nullptr, MDHCTPENGINE_DrumStopCallback) == 0;
}

// ---- Servo commands -----------------------------------------------------------------------------

bool MDHCTPENGINE_DrumInit() {
    if (!MDHCTPENGINE_CommandCheck("Drum init"))
        return false;
    if (DRS_IsInitialized() != 0) {
        VBS_Printf(MDH_DEBUG, "Drum already init\n");
        return true;
    }
    if (MediaPartialRefused())
        return false;
    if (MDHCTP_Options.autoloader == 0 && !MDHCTPENGINE_PlateDoorClosedCheck())
        return false;
    if (!MDHCTPENGINE_LoadTableEmptyCheck())
        return false;
    const u16 status = DRS_DrumInit(CommandBegin(), F_CallbackFn);
    if (status != 0)
        return NotSent("Drum command failed, check error\n", status);
    return AnswerWait("Drum did not init properly. Check drum error.\n");
}

bool MDHCTPENGINE_DrumStatic() {
    if (!MDHCTPENGINE_CommandCheck("Drum static"))
        return false;
    const u16 status = DRS_DrumSpinDown(CommandBegin(), F_CallbackFn);
    if (status != 0)
        return NotSent("Drum command failed, check error\n", status);
    return AnswerWait("Drum did not enter static mode properly. Check drum error.\n");
}

bool MDHCTPENGINE_DrumIdle() {
    if (!MDHCTPENGINE_CommandCheck("Idling the drum") || !MDHCTPENGINE_DrumStoppedCheck())
        return false;
    const u16 status = DRS_DrumIdle(CommandBegin(), F_CallbackFn);
    if (status != 0)
        return NotSent("Drum command failed, check error.\n", status);
    VBS_Printf(MDH_EXPERT, "Waiting for the drum command to finish\n");
    return AnswerWait("Drum did not idle properly. Check drum error.\n");
}

bool MDHCTPENGINE_DrumMove(s32 position, s32 velocity, bool shortest) {
    if (!MoveSend(position, velocity, shortest))
        return false;
    return AnswerWait("Drum did not init properly. Check drum error.\n") && StandstillWait();
}

bool MDHCTPENGINE_DrumMoveRelative(s32 delta, s32 velocity, bool shortest) {
    return MDHCTPENGINE_DrumMove(Normalize(s64{Position()} + delta), velocity, shortest);
}

bool MDHCTPENGINE_DrumStoppedCheck() {
    if (!MDHCTPENGINE_CommandCheck("Ensuring drum stopped"))
        return false;
    if (MDHCTPENGINE_Simulated()) {
        VBS_Printf(MDH_DEBUG, "Drum is never spinning in simulation ( simulation )\n");
        return true;
    }
    if (!MDHCTPENGINE_EngineCheck())
        return false;
    static constexpr const char* WARNINGS[] = {
        "*WARNING* drum is apparently spinning, checking again\n",
        "*WARNING* drum is still apparently spinning, checking again\n",
    };
    for (const char* warning : WARNINGS) {
        if (DRS_IsSpinning() == 0)
            return true;
        VBS_Printf(MDH_SERVICE, "%s", warning);
        NU_Sleep(STOPPED_RETRY);
    }
    if (DRS_IsSpinning() == 0)
        return true;
    VBS_Printf(MDH_SERVICE, "Drum spinning, drum should not have moved since last command\n");
    return Fail(MDHCTPENGINE_ERR_DRUM_SPINNING, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_DrumInitializedCheck() {
    return DRS_IsInitialized() != 0;
}

// ---- Position checks ----------------------------------------------------------------------------

bool MDHCTPENGINE_BackboneOffsetGet(s32* offset) {
    switch (MDHCTPENGINE_BackbonePositionGet()) {
    case 1:
        *offset = MDHCTP_Mh.bm_horizontal_unload_offset;
        return true;
    case 2:
        *offset = MDHCTP_Mh.bm_tilted_unload_offset;
        return true;
    case 4:
    case 6:
        *offset = 0;
        return true;
    case 8:
        *offset = MDHCTP_Mh.bm_tilted_load_offset;
        return true;
    default:
        return Fail(MDHCTPENGINE_ERR_BACKBONE_POSITION, MDH_BUTTON_RELEASE);
    }
}

bool MDHCTPENGINE_DrumPositionCheck(u32 target) {
    if (!MDHCTPENGINE_CommandCheck("Expected drum position check"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    if (!MDHCTPENGINE_EngineCheck())
        return false;
    const s32 position = Position();
    if (InWindow(target, position))
        return true;
    VBS_Printf(MDH_SERVICE,
               "Drum is not at the expected position, current pos:%lu, expected pos:%lu "
               "(tolerance:%lu)\n",
               static_cast<unsigned long>(position), static_cast<unsigned long>(target),
               static_cast<unsigned long>(MDHCTPENGINE_WINDOW));
    return Fail(MDHCTPENGINE_ERR_DRUM_POSITION, MDHCTP_BUTTONS_13);
}

bool MDHCTPENGINE_LecUnloadPositionCheck() {
    if (!MDHCTPENGINE_EngineCheck())
        return false;
    s32 offset = 0;
    if (!MDHCTPENGINE_BackboneOffsetGet(&offset))
        return false;
    const s32 valid = Normalize(s64{MDHCTP_Mh.load_pos} + offset);
    const s32 position = Position();
    if (InWindow(valid, position))
        return true;
    VBS_Printf(MDH_SERVICE,
               "Invalid LEC position, current pos:%lu, valid pos:%lu (tolerance:%lu)\n",
               static_cast<unsigned long>(position), static_cast<unsigned long>(valid),
               static_cast<unsigned long>(MDHCTPENGINE_WINDOW));
    return Fail(MDHCTPENGINE_ERR_LEC_POSITION, MDHCTP_BUTTONS_13);
}

// The clamps may not be actuated while the drum stands between the park
// actuation position and the trailing edge of the shortest plate, on the
// circle (the range may pass through 0).
bool MDHCTPENGINE_TecActuationPositionCheck(u32 position) {
    if (!MDHCTPENGINE_CommandCheck("Valid drum position for TEC actuation check"))
        return false;
    if (MDHCTPENGINE_Simulated())
        return true;
    s32 offset = 0;
    if (!MDHCTPENGINE_BackboneOffsetGet(&offset))
        return false;
    const MdhctpMhCache& mh = MDHCTP_Mh;
    const s64 a1 = s64{mh.load_pos} + offset + A(TEC_DISTANCE - mh.tec_adjust);
    const s32 b = Normalize(s64{mh.tec_park_pos} + offset + A(PARK_ACTUATION));
    u16 subscan = 0;
    u16 mainscan = 0;
    const u16 status = PRD_PlateSizeMinGet(&subscan, &mainscan);
    if (status != 0)
        return Fail(status, MDH_BUTTON_RELEASE);
    const s32 h = Normalize(a1 + A(static_cast<s32>(mainscan) * 1000));
    const s32 x = Normalize(position);
    const s32 w = static_cast<s32>(MDHCTPENGINE_WINDOW);
    // Strictly inside the arc from B + 500 forward to H - 500.
    const s32 from = Normalize(s64{b} + w);
    const s32 length = Normalize(s64{h} - w - from);
    const s32 at = Normalize(s64{x} - from);
    if (at == 0 || at >= length)
        return true;
    VBS_Printf(MDH_SERVICE,
               "Invalid TEC position, current pos: %lu, invalid range: %lu to %lu (tolerance: "
               "%lu)\n",
               static_cast<unsigned long>(x), static_cast<unsigned long>(b),
               static_cast<unsigned long>(h), static_cast<unsigned long>(MDHCTPENGINE_WINDOW));
    return Fail(MDHCTPENGINE_ERR_TEC_POSITION, MDHCTP_BUTTONS_13);
}

// ---- Targets ------------------------------------------------------------------------------------

bool MDHCTPENGINE_DrumToRoller() {
    return TargetRun(TO_ROLLER);
}

bool MDHCTPENGINE_DrumToLec() {
    return TargetRun(TO_LEC);
}

bool MDHCTPENGINE_DrumToTec() {
    return TargetRun(TO_TEC);
}

bool MDHCTPENGINE_DrumToPark() {
    return TargetRun(TO_PARK);
}

bool MDHCTPENGINE_DrumToParkActuation() {
    return TargetRun(TO_PARK_ACTUATION);
}

bool MDHCTPENGINE_DrumToRollerLoad() {
    return TargetRun(TO_ROLLER_LOAD);
}

bool MDHCTPENGINE_DrumToRollerUnload() {
    return TargetRun(TO_ROLLER_UNLOAD);
}

bool MDHCTPENGINE_DrumToLecLoad() {
    return TargetRun(TO_LEC_LOAD);
}

bool MDHCTPENGINE_DrumToLecUnload() {
    return TargetRun(TO_LEC_UNLOAD);
}

bool MDHCTPENGINE_DrumToLecUnloadShortest() {
    return TargetRun(TO_LEC_UNLOAD_SHORTEST);
}

bool MDHCTPENGINE_AutoDrumToLecUnloadShortest() {
    return TargetRun(AUTO_TO_LEC_UNLOAD_SHORTEST);
}

bool MDHCTPENGINE_DrumToTecUnload() {
    return TargetRun(TO_TEC_UNLOAD);
}

bool MDHCTPENGINE_AutoDrumToTecUnload() {
    return TargetRun(AUTO_TO_TEC_UNLOAD);
}

// ---- Unloads ------------------------------------------------------------------------------------

bool MDHCTPENGINE_MediaUnloadToLoadTable() {
    return UnloadRun(TO_LOAD_TABLE);
}

bool MDHCTPENGINE_MediaUnloadToUnloadTable() {
    return UnloadRun(TO_UNLOAD_TABLE);
}

// ---- Calibration --------------------------------------------------------------------------------

bool MDHCTPENGINE_LecPositionSet() {
    return OffsetStore("Setting the LE Clamp position to be %y\n", MDHCTPUTIL_LoadPosSet,
                       Position());
}

// The offsets are angles from LoadPos, taken the short way round.
bool MDHCTPENGINE_BmForwardOffsetSet() {
    return OffsetStore("Setting the BM forward offset to be %y\n",
                       MDHCTPUTIL_BMHorizontalUnloadOffsetSet,
                       Signed(s64{Position()} - MDHCTP_Mh.load_pos));
}

bool MDHCTPENGINE_BmBackOffsetSet() {
    return OffsetStore("Setting the BM back offset to be %y\n", MDHCTPUTIL_BMTiltedLoadOffsetSet,
                       Signed(s64{Position()} - MDHCTP_Mh.load_pos));
}

bool MDHCTPENGINE_PositionsCalibrate() {
    if (!MDHCTPENGINE_CommandCheck("Calibtration the drum positions and offsets"))
        return false;
    if (!MDHCTPENGINE_MediaOffCheck() || !MDHCTPENGINE_LecOff() || !MDHCTPENGINE_RollerOff() ||
        !MDHCTPENGINE_AwayWeightRetract() || !MDHCTPENGINE_HomeWeightRetract() ||
        !MDHCTPENGINE_DrumInit() || !MDHCTPENGINE_BackboneHorizontalLoad() ||
        !MDHCTPENGINE_CommandCheck(nullptr))
        return false;
    VBS_Printf(MDH_CUSTOMER, "Calibrating LE clamp position\n");
    if (!MDHCTPENGINE_DrumToLec() || !MDHCTPENGINE_LecOn() || !MDHCTPENGINE_DrumIdle() ||
        !MDHCTPENGINE_LecPositionSet() || !MDHCTPENGINE_CommandCheck(nullptr))
        return false;
    VBS_Printf(MDH_CUSTOMER, "Calibrating backbone mechanism forward offset\n");
    return MDHCTPENGINE_LecOff() && MDHCTPENGINE_BackboneHorizontalUnload() &&
           MDHCTPENGINE_DrumToLec() && MDHCTPENGINE_LecOn() && MDHCTPENGINE_DrumIdle() &&
           MDHCTPENGINE_BmForwardOffsetSet() && MDHCTPENGINE_CommandCheck(nullptr);
}

// Run while the LEC holds the idling drum: each backbone position drags the
// drum by its offset from where it stood.
bool MDHCTPENGINE_BackboneCalibrate() {
    const s32 start = Position();
    const auto offset = [start] { return Signed(s64{Position()} - start); };
    bool ok = MDHCTPENGINE_BackboneTiltedLoad();
    MDHCTPENGINE_TimerWait(BACKBONE_SETTLE);
    if (ok) {
        MDHCTPUTIL_BMTiltedLoadOffsetSet(offset());
        ok = MDHCTPENGINE_BackboneTiltedUnload();
        MDHCTPENGINE_TimerWait(BACKBONE_SETTLE);
        if (ok)
            MDHCTPUTIL_BMTiltedUnloadOffsetSet(offset());
    }
    ok = MDHCTPENGINE_BackboneHorizontalUnload();
    MDHCTPENGINE_TimerWait(BACKBONE_SETTLE);
    return ok && MDHCTPUTIL_BMHorizontalUnloadOffsetSet(offset());
}

// ---- The measured load's own drum request ---------------------------------------------------------

u16 MDHCTPENGINE_DrumMoveStart(s32 position, s32 velocity, bool shortest) {
    void* slot = CommandBegin();
    const u16 status =
        DRS_DrumMove(slot, F_CallbackFn, Normalize(position), velocity, shortest ? 1 : 0);
    if (status != 0)
        CommandEnd();
    return status;
}

bool MDHCTPENGINE_DrumAnswerPoll(u16* result) {
    return AnswerTake(false, result) == Wait::ANSWERED;
}

bool MDHCTPENGINE_DrumStillWait() {
    return StandstillWait();
}

void MDHCTPENGINE_DrumWaitAbandon() {
    CommandEnd();
}
