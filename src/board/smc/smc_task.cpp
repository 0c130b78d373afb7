// The stepper task "SMCTSK  ": register access to the satellite boards, the
// wait for the board to take a command word, the motion commands' register
// sequences, the start of a motion, the detection of its end and the
// answers to its requesters.

#include "board/smc/smc.h"
#include "board/smc/smc_private.h"
#include "framework/err/err.h"
#include "framework/vbs/vbs.h"

namespace {

constexpr VbsMsgId SMCTASK_DEBUG = VBS_DEBUG | SMC_SUBSYSTEM_ID;
constexpr VbsMsgId SMCTASK_SERVICE = VBS_SERVICE | SMC_SUBSYSTEM_ID;

// SMCTASK_CommandWait reads up to 11 times (the first read plus 10 retries), sleeping 2 ticks
// between reads. It therefore gives up after about 20 ticks.
constexpr u16 SMCTASK_WAIT_RETRIES = 10;
constexpr UNSIGNED SMCTASK_WAIT_TICKS = 2;
// Tick length used to turn a time-out in ms into timer ticks.
constexpr s64 SMCTASK_MS_PER_TICK = 50;

// ---- The default carrier: no board is contacted ----

u32 SMCTASK_Value(const u8* data) {
    // Bytes are little-endian: 78 56 34 12 give 0x12345678. SMCTASK_Bytes is the inverse.
    return static_cast<u32>(data[0]) | static_cast<u32>(data[1]) << 8 |
           static_cast<u32>(data[2]) << 16 | static_cast<u32>(data[3]) << 24;
}

void SMCTASK_Bytes(u32 value, u8* data) {
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<u8>(value >> (8 * i));
    }
}

// Default write: traces the value and reports success without contacting a board.
u16 SMCTASK_TraceWrite(const SconMessage* message) {
    const u32 value = SMCTASK_Value(message->data);
    VBS_Printf(SMCTASK_DEBUG, "Sending %lu (0x%.8lX) of size %u to register 0x%.3X at 0x%.2X\n",
               static_cast<unsigned long>(value), static_cast<unsigned long>(value),
               message->length, message->register_address, message->board_id);
    return 0;
}

u16 SMCTASK_TraceRead(SconMessage* message) {
    VBS_Printf(SMCTASK_DEBUG, "Reading register 0x%.3X at 0x%.2X\n", message->register_address,
               message->board_id);
    // The default read fills the buffer with zeros, so with no carrier set every register reads 0.
    // Command waits then end at once, and status reads show no running motion.
    for (u16 i = 0; i < message->length; ++i) {
        message->data[i] = 0;
    }
    return 0;
}

constexpr SmcRegisterAccess SMCTASK_TRACE_ONLY = {SMCTASK_TraceWrite, SMCTASK_TraceRead};
// Every transfer goes through this register access. SMC_RegisterAccessSet replaces it.
const SmcRegisterAccess* g_access = &SMCTASK_TRACE_ONLY;

u16 SMCTASK_Transfer(const SmcMotorRuntime* motor, u16 address, u8* data, u16 length, bool write) {
    // The address is absolute; the register helpers add register_base before calling.
    SconMessage message{motor->board_id, address, length, data};
    return write ? g_access->write(&message) : g_access->read(&message);
}

// ---- Answers ----

u16 SMCTASK_Param(const MsgRecord* message, u16 index) {
    // Parameters are read as uword and narrowed; this helper keeps the low 16 bits.
    uword value = 0;
    MSG_CmdParamGet(message, index, &value);
    return static_cast<u16>(value);
}

u32 SMCTASK_Param32(const MsgRecord* message, u16 index) {
    uword value = 0;
    MSG_CmdParamGet(message, index, &value);
    return static_cast<u32>(value);
}

// ---- Motion command sequences ----

// One step of a sequence: a register write, or a wait with the command word.
struct SmcStep {
    // An offset equal to SMC_REG_COMMAND makes SMCTASK_Steps send value with SMCTASK_Command
    // instead of a plain write.
    u16 offset; // SMC_REG_COMMAND: wait, then the word
    u32 value;
};

u16 SMCTASK_Steps(const SmcMotorRuntime* motor, const SmcStep* steps, u16 count) {
    for (u16 i = 0; i < count; ++i) {
        // The first failing step ends the sequence with its status. Later steps are not sent, and
        // registers already written keep their new values.
        const u16 status = steps[i].offset == SMC_REG_COMMAND
                               ? SMCTASK_Command(motor, steps[i].value)
                               : SMCTASK_Write(motor, steps[i].offset, steps[i].value);
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

u32 SMCTASK_Magnitude(s32 value) {
    // The negation is done in unsigned arithmetic, so -500 gives 500 and INT32_MIN gives
    // 2147483648 without signed overflow.
    return value < 0 ? 0u - static_cast<u32>(value) : static_cast<u32>(value);
}

u16 SMCTASK_Sequence(SmcMotorRuntime* motor, u16 code, const MsgRecord* message) {
    // Parameters 3 to 5 carry the motion values. Parameter 0 is the motor index, and 1 and 2 are
    // the requester's data and callback.
    const u32 first = SMCTASK_Param32(message, 3);
    const u32 second = SMCTASK_Param32(message, 4);
    const u32 third = SMCTASK_Param32(message, 5);
    switch (code) {
    case SMC_CMD_MOVE_ABSOLUTE: {
        const SmcStep steps[] = {{SMC_REG_MAX_VELOCITY, first},
                                 {SMC_REG_ACCELERATION, second},
                                 {SMC_REG_TARGET, third},
                                 {SMC_REG_COMMAND, SMC_WORD_NORMAL_MODE},
                                 {SMC_REG_COMMAND, SMC_WORD_ABSOLUTE}};
        return SMCTASK_Steps(motor, steps, 5);
    }
    case SMC_CMD_MOVE_RELATIVE: {
        // The steps register takes an unsigned count, and the sign chooses the direction word. For
        // example, -1200 writes 1200 and the towards-home word.
        const s32 distance = static_cast<s32>(third);
        const SmcStep steps[] = {
            {SMC_REG_MAX_VELOCITY, first},
            {SMC_REG_ACCELERATION, second},
            {SMC_REG_STEPS, SMCTASK_Magnitude(distance)},
            {SMC_REG_COMMAND, SMC_WORD_NORMAL_MODE},
            {SMC_REG_COMMAND, distance < 0 ? SMC_WORD_TOWARDS_HOME : SMC_WORD_AWAY_FROM_HOME},
            {SMC_REG_COMMAND, SMC_WORD_RELATIVE}};
        return SMCTASK_Steps(motor, steps, 6);
    }
    // Homing selects velocity mode, sets the velocity, then sends the towards-home word.
    case SMC_CMD_HOME: {
        const SmcStep steps[] = {{SMC_REG_COMMAND, SMC_WORD_VELOCITY_MODE},
                                 {SMC_REG_VELOCITY, first},
                                 {SMC_REG_COMMAND, SMC_WORD_TOWARDS_HOME}};
        return SMCTASK_Steps(motor, steps, 3);
    }
    case SMC_CMD_RUN: {
        // For a run, the sign of the velocity picks the direction word, and its magnitude goes to
        // the velocity register.
        const s32 velocity = static_cast<s32>(first);
        const SmcStep steps[] = {
            {SMC_REG_COMMAND, SMC_WORD_VELOCITY_MODE},
            {SMC_REG_COMMAND, velocity < 0 ? SMC_WORD_TOWARDS_HOME : SMC_WORD_AWAY_FROM_HOME},
            {SMC_REG_VELOCITY, SMCTASK_Magnitude(velocity)}};
        return SMCTASK_Steps(motor, steps, 3);
    }
    // For follow, third == 1 selects the away-from-home word, and any other value selects towards
    // home.
    default: { // follow
        const SmcStep steps[] = {
            {SMC_REG_COMMAND, SMC_WORD_FOLLOW_MODE},
            {SMC_REG_MAX_VELOCITY, first},
            {SMC_REG_LAST_VALID, second},
            {SMC_REG_COMMAND, third == 1 ? SMC_WORD_AWAY_FROM_HOME : SMC_WORD_TOWARDS_HOME}};
        return SMCTASK_Steps(motor, steps, 4);
    }
    }
}

void SMCTASK_Motion(SmcMotorRuntime* motor, u16 code, const MsgRecord* message) {
    // A run is recorded as a home command, so SMCTASK_Complete does not report reaching the home
    // sensor as an error for it.
    motor->last_command = code == SMC_CMD_RUN ? SMC_CMD_HOME : code;
    uword user_data = 0;
    uword callback_word = 0;
    MSG_CmdParamGet(message, 1, &user_data);
    MSG_CmdParamGet(message, 2, &callback_word);
    const auto callback = reinterpret_cast<SmcCallback>(callback_word);
    const u16 status = SMCTASK_Sequence(motor, code, message);
    // The sequence is sent even without a requester, and in that case nothing is answered.
    if (callback == nullptr) {
        return;
    }
    if (status != 0) {
        // On failure the reservation is dropped and the error is answered; success is answered
        // with state 1.
        SMCAPI_FlagsChange(motor, 0, SMC_FLAG_RESERVED);
        SMCTASK_AnswerError(callback, user_data, status, false, 0);
    } else {
        SMCTASK_AnswerState(callback, user_data, 1);
    }
}

// Whole 50 ms ticks of a time-out, at least one.
UNSIGNED SMCTASK_TimeoutTicks(s32 timeout_ms) {
    // Ticks are rounded down but never below 1: 120 ms gives 2, and 30 ms, 0 or a negative value
    // give 1.
    const s64 ticks = static_cast<s64>(timeout_ms) / SMCTASK_MS_PER_TICK;
    return ticks < 1 ? 1 : static_cast<UNSIGNED>(ticks);
}

void SMCTASK_Start(SmcMotorRuntime* motor, u16 index, const MsgRecord* message) {
    uword user_data = 0;
    uword callback_word = 0;
    MSG_CmdParamGet(message, 1, &user_data);
    MSG_CmdParamGet(message, 2, &callback_word);
    // Parameter 3 equal to 1 starts at half current, and any other value at full current.
    // Parameter 4 is kept and applied when the motion ends. Parameter 5 is the time-out in ms,
    // with -1 meaning no timer.
    const u16 start_current = SMCTASK_Param(message, 3);
    const u8 end_current = static_cast<u8>(SMCTASK_Param(message, 4));
    const s32 timeout_ms = static_cast<s32>(SMCTASK_Param32(message, 5));
    motor->start_callback = reinterpret_cast<SmcCallback>(callback_word);
    motor->start_data = user_data;
    // An earlier stop requester is cleared, so SMCTASK_Complete answers this start requester
    // unless a new stop arrives.
    motor->stop_callback = nullptr;
    motor->stop_data = 0;
    motor->end_current = end_current;
    const u32 word = start_current == 1 ? SMC_WORD_HALF_CURRENT : SMC_WORD_FULL_CURRENT;
    // The current word is followed by a second wait, so the board has taken it before GO. GO is
    // then written directly without another wait.
    u16 status = SMCTASK_Command(motor, word);
    if (status == 0) {
        status = SMCTASK_CommandWait(motor);
    }
    if (status != 0) {
        // A failure before GO answers with the motor index and leaves the flags as they were. A
        // failed GO write also drops the reservation.
        SMCTASK_AnswerError(motor->start_callback, motor->start_data, status, true, index);
        return;
    }
    status = SMCTASK_Write(motor, SMC_REG_COMMAND, SMC_WORD_GO);
    if (status != 0) {
        SMCAPI_FlagsChange(motor, 0, SMC_FLAG_RESERVED);
        SMCTASK_AnswerError(motor->start_callback, motor->start_data, status, false, 0);
        return;
    }
    // Clearing the end flags keeps anything left from an earlier motion from ending this one at
    // once in SMCTASK_Ended.
    SMCAPI_FlagsChange(motor, SMC_FLAG_RUNNING,
                       SMC_FLAG_TIMED_OUT | SMC_FLAG_NOTIFIED | SMC_FLAG_STOPPING);
    if (timeout_ms != -1) {
        // The timer is disabled before it is reset. With a reschedule time of 0 it fires once, and
        // its expiry only sets SMC_FLAG_TIMED_OUT; the task ends the motion.
        NU_Control_Timer(&motor->timer, NU_DISABLE_TIMER);
        NU_Reset_Timer(&motor->timer, SMCTASK_TimerExpired, SMCTASK_TimeoutTicks(timeout_ms), 0,
                       NU_ENABLE_TIMER);
    }
    // State 0 tells the requester the motion has started. The final answer comes from
    // SMCTASK_Complete.
    SMCTASK_AnswerState(motor->start_callback, motor->start_data, 0);
}

// ---- End of a motion ----

u16 SMCTASK_Diagnosis(SmcMotorRuntime* motor, u16 index) {
    u32 d = 0;
    // A failed read leaves d at 0, which falls through to SMC_HARDWARE_CHECK_FAILED.
    SMCTASK_Read(motor, SMC_REG_DIAGNOSTIC, &d);
    VBS_Printf(SMCTASK_DEBUG, "Find Hardware Failure: Diagnostic Status for motor %d: %lXh\n",
               index, static_cast<unsigned long>(d));
    auto bit = [](u32 value, int n) { return (value & (1u << n)) != 0; };
    u16 code = SMC_HARDWARE_CHECK_FAILED;
    // Bits are tested in this order, and the first match picks the code. For motor 0, the driver
    // fault register is read at its absolute address, and with bit 9 set its bits 14 and 13 choose
    // one of four codes.
    if (bit(d, 8)) {
        code = 40030;
    } else if ((d & 0xFF) != 0) {
        code = 40031;
    } else if (motor->motor_number == 0) {
        u32 e = 0;
        SMCTASK_AbsoluteRead(motor, SMC_REG_DRIVER_FAULT, &e);
        const bool e14 = bit(e, 14);
        const bool e13 = bit(e, 13);
        if (bit(d, 12)) {
            code = 40032;
        } else if (bit(d, 10)) {
            code = 40033;
        } else if (bit(d, 11)) {
            code = 40034;
        } else if (bit(d, 9)) {
            code = e14 ? (e13 ? 40038 : 40036) : (e13 ? 40035 : 40037);
        }
    } else if (bit(d, 10)) {
        code = 40032;
    } else if (bit(d, 9)) {
        code = 40039;
    } else if (bit(d, 11)) {
        code = 40040;
    }
    // The error is built before the register is cleared, so the clearing write's status does not
    // change it.
    const u16 error = SMCAPI_Error(motor, code);
    // The diagnostic register is cleared so a later diagnosis does not see this motion's bits.
    SMCTASK_Write(motor, SMC_REG_DIAGNOSTIC, 0);
    return error;
}

bool SMCTASK_Ended(const SmcMotorRuntime* motor) {
    const u16 flags = motor->flags;
    // Only a present motor with a running motion can end.
    if ((flags & SMC_FLAG_PRESENT) == 0 || (flags & SMC_FLAG_RUNNING) == 0) {
        return false;
    }
    if ((flags & (SMC_FLAG_TIMED_OUT | SMC_FLAG_NOTIFIED)) != 0) {
        return true;
    }
    // A stop or halt ends the motion SMC_STOP_GRACE_TICKS after stop_tick, even without the
    // board's done report. The unsigned difference stays correct across a clock wrap: with
    // stop_tick 100, clock 119 gives 19 and the motion keeps running, while clock 120 ends it.
    return (flags & SMC_FLAG_STOPPING) != 0 &&
           NU_Retrieve_Clock() - motor->stop_tick >= SMC_STOP_GRACE_TICKS;
}

void SMCTASK_Complete(SmcMotorRuntime* motor, u16 index) {
    const u32 status = motor->status;
    const bool notified = SMCAPI_FlagTest(motor, SMC_FLAG_NOTIFIED);
    // The 4-bit error number the board reports in its status word.
    const u32 error_number = (status >> SMC_STATUS_ERROR_SHIFT) & 0xF;
    u16 result = 0;
    // The first matching cause wins: the away sensor, then the home sensor unless homing or
    // running, then error 9 (diagnosis), then error 10, then the time-out, which also halts the
    // motor.
    if ((status & SMC_STATUS_AT_AWAY) != 0) {
        result = SMCAPI_Error(motor, SMC_HIT_AWAY);
    } else if ((status & SMC_STATUS_AT_HOME) != 0 && motor->last_command != SMC_CMD_HOME) {
        result = SMCAPI_Error(motor, SMC_HIT_HOME);
    } else if (error_number == 9) {
        result = SMCTASK_Diagnosis(motor, index);
    } else if (error_number == 10) {
        result = SMCAPI_Error(motor, SMC_REMOTE_NOT_INITIALIZED);
    } else if (SMCAPI_FlagTest(motor, SMC_FLAG_TIMED_OUT)) {
        result = SMCAPI_Error(motor, SMC_TIMED_OUT);
        // The motor index serves as the handle for the halt.
        SMC_MotorHalt(&index, 0, nullptr);
    }
    const u16 acknowledged = SMCTASK_Command(motor, SMC_WORD_ACKNOWLEDGE);
    if (acknowledged != 0) {
        VBS_Printf(SMCTASK_DEBUG, "Error sending UnSolicited Acknowledge\n");
        // A failed acknowledge becomes the result only when the board had notified the end and no
        // earlier cause was found.
        if (notified && result == 0) {
            result = acknowledged;
        }
    }
    // Applies the end current stored at start; 3 keeps the current unchanged. The returned status
    // is not used.
    SMC_CurrentSet(&index, motor->end_current);
    NU_Control_Timer(&motor->timer, NU_DISABLE_TIMER);
    // All per-motion state is cleared before any answer is sent.
    SMCAPI_FlagsChange(motor, 0, SMC_FLAG_RESERVED | SMC_FLAG_RUNNING | SMC_FLAG_STOPPING);
    motor->last_command = SMC_CMD_NONE;
    const SmcCallback start = motor->start_callback;
    const SmcCallback stop = motor->stop_callback;
    // Both callback fields are cleared before either callback runs.
    motor->start_callback = nullptr;
    motor->stop_callback = nullptr;
    SmcCallback requester = start;
    uword data = motor->start_data;
    // With a stop requester, the start requester gets SMC_STOPPED and the stop requester gets the
    // result.
    if (stop != nullptr) {
        SMCTASK_AnswerError(start, motor->start_data, SMC_STOPPED, false, 0);
        requester = stop;
        data = motor->stop_data;
    }
    if (result == 0) {
        SMCTASK_AnswerState(requester, data, 1);
    } else {
        SMCTASK_AnswerError(requester, data, result, false, 0);
    }
}

void SMCTASK_CompletionScan() {
    // Called only on loop passes that received no message.
    for (u16 i = 0; i < g_smc_motor_count; ++i) {
        if (SMCTASK_Ended(&g_smc_motors[i])) {
            SMCTASK_Complete(&g_smc_motors[i], i);
        }
    }
}

void SMCTASK_Execute(MsgRecord* message) {
    u16 code = 0;
    MSG_CmdCodeGet(message, &code);
    VBS_Printf(SMCTASK_DEBUG, "Command message received: %d\n", code);
    const u16 index = SMCTASK_Param(message, 0);
    // A bad motor index or a code outside the motion range is dropped without an answer, but the
    // message is still released.
    if (index < g_smc_motor_count && code >= SMC_CMD_MOVE_ABSOLUTE && code <= SMC_CMD_START) {
        SmcMotorRuntime* motor = &g_smc_motors[index];
        if (code == SMC_CMD_START) {
            SMCTASK_Start(motor, index, message);
        } else {
            SMCTASK_Motion(motor, code, message);
        }
    }
    MSG_Release(message);
}

} // namespace

void SMC_RegisterAccessSet(const SmcRegisterAccess* access) {
    // A null access restores the trace-only default.
    g_access = access != nullptr ? access : &SMCTASK_TRACE_ONLY;
}

u16 SMCTASK_Write(const SmcMotorRuntime* motor, u16 offset, u32 value) {
    u8 data[4];
    SMCTASK_Bytes(value, data);
    // The address is base plus offset, wrapping in 16 bits.
    return SMCTASK_Transfer(motor, static_cast<u16>(motor->register_base + offset), data, 4, true);
}

u16 SMCTASK_Read(const SmcMotorRuntime* motor, u16 offset, u32* value) {
    return SMCTASK_AbsoluteRead(motor, static_cast<u16>(motor->register_base + offset), value);
}

u16 SMCTASK_AbsoluteRead(const SmcMotorRuntime* motor, u16 address, u32* value) {
    u8 data[4] = {};
    const u16 status = SMCTASK_Transfer(motor, address, data, 4, false);
    if (status == 0) {
        *value = SMCTASK_Value(data);
    }
    return status;
}

u16 SMCTASK_Write8(const SmcMotorRuntime* motor, u16 offset, u32 first, u32 second) {
    u8 data[8];
    SMCTASK_Bytes(first, data);
    SMCTASK_Bytes(second, data + 4);
    return SMCTASK_Transfer(motor, static_cast<u16>(motor->register_base + offset), data, 8, true);
}

u16 SMCTASK_Read8(const SmcMotorRuntime* motor, u16 offset, u32* first, u32* second) {
    u8 data[8] = {};
    const u16 status =
        SMCTASK_Transfer(motor, static_cast<u16>(motor->register_base + offset), data, 8, false);
    if (status == 0) {
        *first = SMCTASK_Value(data);
        *second = SMCTASK_Value(data + 4);
    }
    return status;
}

u16 SMCTASK_CommandWait(const SmcMotorRuntime* motor) {
    // Presence is tested from the record's flags directly, not through SMCAPI_Present.
    if ((motor->flags & SMC_FLAG_PRESENT) == 0) {
        return SMC_BAD_MOTOR;
    }
    // Attempt 0 reads at once. A command register of 0 means the board has taken the word, and a
    // read error ends the wait with that status.
    for (u16 attempt = 0; attempt <= SMCTASK_WAIT_RETRIES; ++attempt) {
        if (attempt != 0) {
            NU_Sleep(SMCTASK_WAIT_TICKS);
        }
        u32 value = 0;
        const u16 status = SMCTASK_Read(motor, SMC_REG_COMMAND, &value);
        if (status != 0 || value == 0) {
            return status;
        }
    }
    VBS_Printf(SMCTASK_SERVICE, "Remote Board STP VR Failure\n");
    return SMCAPI_Error(motor, SMC_REMOTE_NOT_PROCESSING);
}

u16 SMCTASK_Command(const SmcMotorRuntime* motor, u32 word) {
    const u16 status = SMCTASK_CommandWait(motor);
    return status != 0 ? status : SMCTASK_Write(motor, SMC_REG_COMMAND, word);
}

void SMCTASK_AnswerState(SmcCallback callback, uword data, u16 state) {
    MsgRecord* message = nullptr;
    // Nothing is answered when there is no callback or no message could be requested.
    if (callback == nullptr || MSG_Request(&message) != 0) {
        return;
    }
    MSG_StateSetup(message, state, 0, 0);
    callback(message, data);
}

void SMCTASK_AnswerError(SmcCallback callback, uword data, u16 code, bool with_index, u16 index) {
    MsgRecord* message = nullptr;
    if (callback == nullptr || MSG_Request(&message) != 0) {
        return;
    }
    // With with_index, the motor index is added as the error's one parameter.
    if (with_index) {
        MSG_ErrorSetup(message, code, 1, index);
    } else {
        MSG_ErrorSetup(message, code, 0);
    }
    callback(message, data);
}

void SMCTASK_TimerExpired(UNSIGNED id) {
    // Runs as the timer's expiry routine. It only sets the flag, through SMCAPI_FlagsChange, and
    // SMCTASK_CompletionScan ends the motion in the task.
    if (id < g_smc_motor_count && (g_smc_motors[id].flags & SMC_FLAG_PRESENT) != 0) {
        SMCAPI_FlagsChange(&g_smc_motors[id], SMC_FLAG_TIMED_OUT, 0);
    }
}

u16 SMC_MotorInitialize(const SmcMotorHandle* handle) {
    SmcMotorRuntime* motor = SMCAPI_Present(handle);
    if (motor == nullptr) {
        return SMC_BAD_MOTOR;
    }
    // The record's stored settings are replayed in order, stopping at the first failure. A zero
    // gain and a zero micro-step rate are skipped.
    u16 status = motor->gain != 0 ? SMC_GainSet(handle, motor->gain) : 0;
    if (status == 0) {
        status = SMC_DirectionModeSet(handle, motor->direction_mode);
    }
    if (status == 0) {
        status = SMC_SensorInvertMaskSet(handle, motor->invert_mask);
    }
    if (status == 0 && motor->micro_step_rate != 0) {
        status = SMC_MicroStepSet(handle, static_cast<u8>(motor->micro_step_rate));
    }
    if (status == 0) {
        // Unsolicited update mode is selected last.
        status = SMC_UpdateModeSet(handle, 1);
    }
    return status;
}

void SMC_Task(UNSIGNED, VOID*) {
    for (SmcMotorHandle i = 0; i < g_smc_motor_count; ++i) {
        // Initialization results are ignored; a motor that fails to initialize is still served by
        // the loop.
        SMC_MotorInitialize(&i);
    }
    for (;;) {
        MsgRecord* command = nullptr;
        MsgRecord* answer = nullptr;
        // Takes at most one command and one answer from g_smc_queue on each pass.
        MSG_CheckForCmd(&command, &answer, &g_smc_queue, SMC_SUBSYSTEM_ID, 0);
        if (command != nullptr) {
            SMCTASK_Execute(command);
        }
        if (answer != nullptr) {
            u16 code = 0;
            u16 type = 0;
            MSG_CmdCodeGet(answer, &code);
            MSG_TypeGet(answer, &type);
            VBS_Printf(SMCTASK_DEBUG, "Response message received: %d, Message Type: %d\n", code,
                       type);
            MSG_Release(answer);
        }
        // Ended motions are looked for only on passes with no message, so a steady stream of
        // messages delays their completion.
        if (command == nullptr && answer == nullptr) {
            SMCTASK_CompletionScan();
        }
        // Sleeps one tick between passes.
        NU_Sleep(1);
    }
}
