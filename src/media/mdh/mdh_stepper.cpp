// Stepper motions: a move (absolute, relative, homing or at a velocity)
// sent through the stepper service with the motion's own reply callback,
// an optional wait for completion that can stop on a sensor, and the
// companions stop, wait and poll.
//
// Each command a motion sends carries a tag of its own as the reply's user
// data; a motion that is abandoned (abort, no confirmation) drops its tag,
// so a late reply never completes the motion's next command.

#include "framework/err/err.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"

MDH_StepperService MDH_Stepper = {
    SMC_MoveAbsoluteUnits, SMC_MoveRelativeUnits, SMC_HomeUnits,
    SMC_FollowUnits,       SMC_MotorStart,        SMC_MotorStop,
    SMC_MotorHalt,         SMC_CurrentSet,        SMC_MotorReleaseMark,
};

namespace {

constexpr u32 MDHSTP_MS_PER_TICK = 50;
constexpr u32 MDHSTP_PHASE_MOVE = 0;
constexpr u32 MDHSTP_PHASE_START = 1;
constexpr u32 MDHSTP_PHASE_STOP = 2;
constexpr u32 MDHSTP_BUTTONS = MDH_BUTTON_RELEASE;
constexpr u32 MDHSTP_WAIT_BUTTONS = MDH_BUTTON_RESUME | MDH_BUTTON_RELEASE;

// Commands in flight: the tag a reply must carry and its motion.
constexpr u16 MDHSTP_SLOTS = 32;
struct MdhMotionSlot {
    u32 tag;
    MDH_StepperMotion* motion;
};
MdhMotionSlot g_slots[MDHSTP_SLOTS];
u32 g_next_tag = 0;

// Gives the motion a new tag, replacing its old one.
u32 MDHSTP_TagNew(MDH_StepperMotion* m) {
    MdhMotionSlot* free_slot = nullptr;
    for (MdhMotionSlot& s : g_slots) {
        if (s.motion == m || (free_slot == nullptr && s.motion == nullptr)) {
            free_slot = &s;
            if (s.motion == m)
                break;
        }
    }
    if (free_slot == nullptr)
        ERR_FatalError(MDH_ERR_FATAL, ERR_RESTART_WARM, "MDH too many stepper motions");
    g_next_tag = g_next_tag == 0xFFFFFFFFu ? 1 : g_next_tag + 1;
    free_slot->tag = g_next_tag;
    free_slot->motion = m;
    m->tag = g_next_tag;
    return g_next_tag;
}

void MDHSTP_TagDrop(MDH_StepperMotion* m) {
    for (MdhMotionSlot& s : g_slots) {
        if (s.motion == m)
            s = {0, nullptr};
    }
    m->tag = 0;
}

MDH_StepperMotion* MDHSTP_MotionOf(u32 tag) {
    for (MdhMotionSlot& s : g_slots) {
        if (s.motion != nullptr && s.tag == tag)
            return s.motion;
    }
    return nullptr;
}

// Stops a motion that is given up: halt, back to the hold current, the
// motor no longer marked in use, its replies no longer wanted.
void MDHSTP_Abandon(MDH_StepperMotion* m) {
    MDH_Stepper.halt(m->motor, 0, nullptr);
    MDH_Stepper.current(m->motor, m->hold_current);
    MDH_Stepper.release_mark(m->motor);
    MDHSTP_TagDrop(m);
}

bool MDHSTP_Fail(MDH_StepperMotion* m, u16 code, u32 buttons) {
    MDHCORE_ErrorSet(m->processor, code, buttons);
    return false;
}

const char* MDHSTP_PointName(const IosPointHandle* point) {
    const char* name = "";
    IOS_PointNameGet(*point, &name);
    return name;
}

// Waits until the motion is done or failed, checking for aborts each tick.
bool MDHSTP_CompletionWait(MDH_StepperMotion* m) {
    while (m->done == 0 && m->error == 0) {
        if (MDHCORE_AbortCheck(m->processor)) {
            MDHSTP_Abandon(m);
            return false;
        }
        NU_Sleep(1);
    }
    if (m->error != 0)
        return MDHSTP_Fail(m, m->error, MDHSTP_BUTTONS);
    return true;
}

} // namespace

bool MDHCORE_MotorMove(MDH_StepperMotion* m) {
    m->sent = 0;
    m->done = 0;
    m->error = 0;
    m->ignore_stopped = 0;
    m->phase = MDHSTP_PHASE_MOVE;
    if (m->stop_sensor != nullptr && m->wait == 0)
        return MDHSTP_Fail(m, MDH_ERR_READBACK_NO_WAIT, MDHSTP_BUTTONS);
    if (m->stop_sensor != nullptr && IOS_PointBypassGet(*m->stop_sensor))
        return MDHSTP_Fail(
            m, ERR_ParamErrorCreate(MDH_ERR_SENSOR_DISABLED, MDHSTP_PointName(m->stop_sensor)),
            MDHSTP_BUTTONS);
    if (m->position == 0.0 && m->distance == 0.0 && m->home_velocity == 0.0 &&
        m->velocity_word == 0)
        return MDHSTP_Fail(m, MDH_ERR_STEPPER_PARAMETER, MDHSTP_BUTTONS);

    const uword tag = MDHSTP_TagNew(m);
    u16 status = 0;
    if (m->position != 0.0)
        status = MDH_Stepper.move_absolute(m->motor, m->velocity, m->acceleration, m->position, tag,
                                           MDHCORE_MotorCallback);
    else if (m->distance != 0.0)
        status = MDH_Stepper.move_relative(m->motor, m->velocity, m->acceleration, m->distance, tag,
                                           MDHCORE_MotorCallback);
    else if (m->home_velocity != 0.0)
        status = MDH_Stepper.home(m->motor, m->home_velocity, tag, MDHCORE_MotorCallback);
    else
        status = MDH_Stepper.velocity(m->motor, m->velocity, m->velocity_word, m->velocity_byte,
                                      tag, MDHCORE_MotorCallback);
    if (status != 0) {
        MDHSTP_TagDrop(m);
        return MDHSTP_Fail(m, status, MDHSTP_BUTTONS);
    }

    // The stepper service confirms the move command within the motion's
    // time-out, or the motion is given up.
    const u32 bound = m->timeout / MDHSTP_MS_PER_TICK + 1;
    u32 ticks = 0;
    while (m->sent == 0 && m->error == 0) {
        if (MDHCORE_AbortCheck(m->processor)) {
            MDHSTP_Abandon(m);
            return false;
        }
        if (m->timeout != 0 && ticks >= bound) {
            MDHSTP_Abandon(m);
            return MDHSTP_Fail(m, SMC_TIMED_OUT, MDHSTP_BUTTONS);
        }
        NU_Sleep(1);
        ++ticks;
    }
    if (m->error != 0) {
        MDHSTP_TagDrop(m);
        return MDHSTP_Fail(m, m->error, MDHSTP_BUTTONS);
    }

    m->phase = MDHSTP_PHASE_START;
    status = MDH_Stepper.start(m->motor, m->run_current, m->hold_current,
                               static_cast<s32>(m->timeout), tag, MDHCORE_MotorCallback);
    if (status != 0) {
        MDH_Stepper.release_mark(m->motor);
        MDHSTP_TagDrop(m);
        return MDHSTP_Fail(m, status, MDHSTP_BUTTONS);
    }
    if (m->wait == 0)
        return true;

    bool on_sensor = false;
    while (m->done == 0 && m->error == 0) {
        if (m->stop_sensor != nullptr && IOS_PointRead(*m->stop_sensor) != 0) {
            // The end of the motion then arrives as the move's own completion.
            MDH_Stepper.stop(m->motor, 0, nullptr);
            on_sensor = true;
        }
        if (MDHCORE_AbortCheck(m->processor)) {
            MDHSTP_Abandon(m);
            return false;
        }
        NU_Sleep(1);
    }
    if (m->error != 0)
        return MDHSTP_Fail(m, m->error, MDHSTP_BUTTONS);
    if (m->stop_sensor == nullptr || on_sensor)
        return true;
    return MDHSTP_Fail(
        m, ERR_ParamErrorCreate(MDH_ERR_SENSOR_NOT_REACHED, MDHSTP_PointName(m->stop_sensor)),
        MDHSTP_BUTTONS);
}

bool MDHCORE_MotorStop(MDH_StepperMotion* m) {
    if (m->done == 0)
        m->ignore_stopped = 1;
    m->sent = 1;
    m->done = 0;
    m->error = 0;
    m->phase = MDHSTP_PHASE_STOP;
    const uword tag = MDHSTP_TagNew(m);
    const u16 status = MDH_Stepper.stop(m->motor, tag, MDHCORE_MotorCallback);
    if (status != 0) {
        MDH_Stepper.release_mark(m->motor);
        MDHSTP_TagDrop(m);
        return MDHSTP_Fail(m, status, MDHSTP_BUTTONS);
    }
    if (m->wait == 0)
        return true;
    return MDHSTP_CompletionWait(m);
}

bool MDHCORE_MotorMoveWait(MDH_StepperMotion* m) {
    if (m->sent == 0)
        return MDHSTP_Fail(m, MDH_ERR_NO_STEPPER_COMMAND, MDHSTP_WAIT_BUTTONS);
    return MDHSTP_CompletionWait(m);
}

bool MDHCORE_MotorMoveDoneCheck(MDH_StepperMotion* m, bool* done) {
    if (m->sent == 0)
        return MDHSTP_Fail(m, MDH_ERR_NO_STEPPER_COMMAND, MDHSTP_WAIT_BUTTONS);
    if (MDHCORE_AbortCheck(m->processor)) {
        MDHSTP_Abandon(m);
        return false;
    }
    *done = m->done != 0 || m->error != 0;
    if (m->error != 0)
        return MDHSTP_Fail(m, m->error, MDHSTP_BUTTONS);
    return true;
}

void MDHCORE_MotorCallback(MsgRecord* message, uword data) {
    MDH_StepperMotion* m = MDHSTP_MotionOf(static_cast<u32>(data));
    if (m == nullptr) {
        // A reply of a command that was given up.
        VBS_Printf(MDH_DEBUG, "Stepper reply of an abandoned motion dropped\n");
        MSG_Release(message);
        return;
    }
    const char* processor = MDH_ProcessorTable[m->processor].display_name;
    const char* name = m->name != nullptr ? m->name : "";
    u16 type = 0;
    u16 state = 0;
    MSG_TypeGet(message, &type);
    MSG_StateGet(message, &state);
    if (type == MSG_TYPE_ERROR) {
        if (!(ERR_ParamErrorCodeGet(state) == SMC_STOPPED && m->ignore_stopped != 0)) {
            m->error = state;
            MDHSTP_TagDrop(m);
        }
    } else if (type == MSG_TYPE_STATE) {
        const char* invalid = "[%s] %s: Software Error - Invalid State\n";
        switch (m->phase) {
        case MDHSTP_PHASE_MOVE:
            VBS_Printf(MDH_EXPERT, state == 1 ? "[%s] %s: 'Move' Command Sent\n" : invalid,
                       processor, name);
            m->sent = 1;
            break;
        case MDHSTP_PHASE_START:
            if (state == 0) {
                VBS_Printf(MDH_EXPERT, "[%s] %s: Start Command Sent\n", processor, name);
            } else if (state == 1) {
                VBS_Printf(MDH_EXPERT, "[%s] %s: 'Move' Complete\n", processor, name);
                m->done = 1;
                MDHSTP_TagDrop(m);
            } else {
                VBS_Printf(MDH_EXPERT, invalid, processor, name);
            }
            break;
        case MDHSTP_PHASE_STOP:
            if (state == 1) {
                VBS_Printf(MDH_EXPERT, "[%s] %s: 'Stop' Complete\n", processor, name);
                m->done = 1;
                MDHSTP_TagDrop(m);
            } else {
                VBS_Printf(MDH_EXPERT, invalid, processor, name);
            }
            break;
        default:
            break;
        }
    } else {
        VBS_Printf(MDH_EXPERT, "[%s] %s: Software Error - Invalid Message Type\n", processor, name);
    }
    MSG_Release(message);
}
