// The workstation's drum commands ("Drum Init", "Drum Move", "Drum Spin", "Drum Stop", "Drum
// Idle", "Drum Cmd End") over the drum servo: a four-state machine whose state the workstation
// reads with "Query Status" 5 and 262 and receives as unsolicited status 5 on every change. Also
// the lamp pattern object that drives signal outputs from a blink mask, and the imaging lamp.

#include <cstring>

#include "board/ios/ios.h"
#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "plot/drs/drs.h"
#include "product/prdctp/prdctp.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Trace levels for this file, each tagged with the GIM subsystem id: debug for the normal flow,
// expert for failures, always for missing lamp points.
constexpr VbsMsgId GIMDRUM_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMDRUM_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMDRUM_ALWAYS = VBS_ALWAYS | GIM_SUBSYSTEM_ID;

// The same number tags the unsolicited status sent on each state change, and the record is the one
// that answers the status query.
constexpr u16 GIMDRUM_STATUS = 5;
// The status record is the state code, a 16-bit velocity and a 16-bit position: 1 + 2 + 2 = 5
// bytes.
constexpr u16 GIMDRUM_STATUS_BYTES = 5;
// The position record is the state code, a 16-bit velocity, a 32-bit position and a busy byte: 1 +
// 2 + 4 + 1 = 8 bytes.
constexpr u16 GIMDRUM_POSITION_BYTES = 8;
// Smallest request data each command accepts, passed to GIMDRUM_Data: a spin needs its 16-bit
// velocity, and a move needs a 32-bit position plus a 16-bit velocity (6 bytes).
constexpr u16 GIMDRUM_SPIN_BYTES = 2;
constexpr u16 GIMDRUM_MOVE_BYTES = 6;
// The shortest-way flag is the seventh data byte, when the workstation sends it.
constexpr u16 GIMDRUM_MOVE_SHORTEST_BYTES = 7;
// A torque request needs one 32-bit value.
constexpr u16 GIMDRUM_TORQUE_BYTES = 4;
// Handle for events that come from the servo or the console, not from a workstation command;
// actions test it and send no reply.
constexpr u8 GIMDRUM_NO_HANDLE = 0xFF;
// One turn in the hundredths of a degree that the workstation uses: a status position of 360000 /
// 10 = 36000.
constexpr s32 GIMDRUM_CIRCLE_HUNDREDTHS = 36000;
// One turn in millidegrees, the modulus applied to move targets.
constexpr s64 GIMDRUM_CIRCLE_MDEG = 360000;
// The reference move of an init turns the drum backwards at 300 RPM.
constexpr s32 GIMDRUM_INIT_VELOCITY = -300000;

// RCON drum states.
constexpr u32 META_READY = 0;
// BUSY: a servo command is outstanding. COMPLETE: the servo reported it done and the machine waits
// for "Drum Cmd End". ERROR: entered from any state by EV_ERROR.
constexpr u32 META_BUSY = 1;
constexpr u32 META_COMPLETE = 2;
constexpr u32 META_ERROR = 3;
// Row count of GIMDRUM_TABLE and bound for the state checks.
constexpr u32 GIMDRUM_STATES = 4;

// Pending servo commands.
constexpr u8 PENDING_NONE = 0;
// Only the callback acts on the pending value, to chain an init into its reference move; otherwise
// it is only logged.
constexpr u8 PENDING_INIT = 1;
constexpr u8 PENDING_SPIN = 2;
constexpr u8 PENDING_MOVE = 3;
constexpr u8 PENDING_IDLE = 4;
constexpr u8 PENDING_STOP = 5;
constexpr u8 PENDING_TORQUE = 6;

// Events.
constexpr u8 EV_INIT = 0;
constexpr u8 EV_SPIN = 1;
constexpr u8 EV_MOVE = 2;
constexpr u8 EV_STOP = 3;
constexpr u8 EV_IDLE = 4;
constexpr u8 EV_CMD_END = 5;
constexpr u8 EV_STATUS = 6;
constexpr u8 EV_COMPLETE = 7;
constexpr u8 EV_ERROR = 8;
constexpr u8 EV_POSITION = 9;
// Column count of GIMDRUM_TABLE: the named events plus a last column that runs F_A_Torque in READY
// and F_A_Nak in the other states.
constexpr u8 GIMDRUM_EVENTS = 11;

// Names for trace output, indexed by the META_* value.
constexpr const char* GIMDRUM_STATE_NAMES[GIMDRUM_STATES] = {"META_READY", "META_BUSY",
                                                             "META_COMPLETE", "META_ERROR"};
// The state codes the workstation sees.
constexpr u8 GIMDRUM_STATE_CODES[GIMDRUM_STATES] = {1, 2, 3, 5};

// The machine's state, read and changed under GIMDEV_LOCK_DRUM by the event, callback, info and
// error-forcing paths.
struct GimdrumState {
    // One of the META_* values; it selects the table row.
    u32 state;
    u8 pending;
    u8 reference; // set: the parity test of the drum position is inverted
};

// The machine starts READY with nothing pending and the parity test not inverted.
GimdrumState g_gimdrum = {META_READY, PENDING_NONE, 0};

// A state outside the table prints "<unknown>" instead of reading past the names.
const char* GIMDRUM_StateName(u32 state) {
    return state < GIMDRUM_STATES ? GIMDRUM_STATE_NAMES[state] : "<unknown>";
}

// Maps READY, BUSY, COMPLETE and ERROR to 1, 2, 3 and 5; a state outside the table gives 0.
u8 GIMDRUM_StateCode() {
    return g_gimdrum.state < GIMDRUM_STATES ? GIMDRUM_STATE_CODES[g_gimdrum.state] : 0;
}

// The 5-byte drum status record. The velocity / 100 goes out in two bytes: a backwards turn
// appears as its two's complement.
u16 GIMDRUM_StatusRecord(u8* data) {
    // If the servo status fails, the buffer is left unwritten and the servo's code is returned so
    // the caller can free it or send the code.
    DrsStatus status = {};
    const u16 result = DRS_StatusGet(&status);
    if (result != 0)
        return result;
    data[0] = GIMDRUM_StateCode();
    // Example: a velocity of -300000 becomes -3000, which is sent as 0xF448; a position of 90000
    // becomes 9000.
    GIMDEV_Put16(data + 1, static_cast<u16>(status.Velocity / 100));
    // A position of up to one turn (36000) fits the 16 bits.
    GIMDEV_Put16(data + 3, static_cast<u16>(status.Position / 10));
    return 0;
}

// The 8-byte drum position status record.
u16 GIMDRUM_PositionRecord(u8* data) {
    DrsStatus status = {};
    const u16 result = DRS_StatusGet(&status);
    if (result != 0)
        return result;
    // Each counter is raised by one when its reference or position sits exactly at zero. If the
    // two counts differ in parity, the position is reported one turn lower. Example: RotationCount
    // 4 with Position 90000, and RotationReference 3 with a nonzero PositionReference: 4 ^ 3 is
    // odd, so 9000 becomes 9000 - 36000 = -27000.
    s32 index_counter = status.RotationReference;
    if (status.PositionReference == 0)
        ++index_counter;
    s32 revolutions = status.RotationCount;
    if (status.Position == 0)
        ++revolutions;
    s32 position = status.Position / 10;
    bool differ = ((revolutions ^ index_counter) & 1) != 0;
    if (g_gimdrum.reference != 0)
        differ = !differ;
    if (differ)
        position -= GIMDRUM_CIRCLE_HUNDREDTHS;
    // Velocity has the same units as in the 5-byte record.
    const s32 velocity = status.Velocity / 100;
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Formatting status message: pos=%ld, vel=%d\n",
               static_cast<long>(position), static_cast<int>(velocity));
    data[0] = GIMDRUM_StateCode();
    GIMDEV_Put16(data + 1, static_cast<u16>(velocity));
    GIMDEV_Put32(data + 3, static_cast<u32>(position));
    // Any nonzero busy value is sent as 1.
    data[7] = status.Busy != 0 ? 1 : 0;
    return 0;
}

// Skipping an unchanged state keeps duplicate unsolicited statuses from being sent.
void GIMDRUM_StateSet(u32 state) {
    if (state == g_gimdrum.state)
        return;
    VBS_Printf(GIMDRUM_DEBUG, "Changing Drum RCON state: %s to %s\n",
               GIMDRUM_StateName(g_gimdrum.state), GIMDRUM_StateName(state));
    // The state changes before the record is built so the record carries the new code. If the
    // allocation or the servo status fails, the state still changes but no status is sent.
    g_gimdrum.state = state;
    void* buffer = nullptr;
    if (RIF_MsgMAlloc(&buffer) != 0)
        return;
    if (GIMDRUM_StatusRecord(static_cast<u8*>(buffer)) != 0) {
        RIF_MsgMFree(buffer);
        return;
    }
    // The buffer is handed over here; this function frees it only when the record could not be
    // built.
    WMD_UnsolicitedStatusSend(GIMDRUM_STATUS, buffer, GIMDRUM_STATUS_BYTES);
}

// Declared ahead because the actions pass it to the servo before its definition.
u16 F_DrumCallback(MsgRecord* message, void* data);

// The request data of a command that carries fields; 34811 is answered when it is short.
const u8* GIMDRUM_Data(u8 handle, u16 fields, u16* length) {
    // The length receives the data length actually sent, which F_A_Move checks for its optional
    // seventh byte; on null the caller returns without replying itself.
    u8* data = nullptr;
    if (!GIMCORE_RequestGet(handle, fields, &data, length))
        return nullptr;
    return data;
}

// A servo command was queued or refused: busy and an empty answer, or the refusal.
void GIMDRUM_Started(u8 handle, u16 status, u8 pending) {
    // On a refusal, the state and the pending value stay unchanged, so the same command can be
    // sent again.
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    // The busy status goes out as unsolicited status before the empty command response.
    g_gimdrum.pending = pending;
    GIMDRUM_StateSet(META_BUSY);
    WMD_CommandResponseSend(handle, nullptr, 0);
}

// ---- Actions ------------------------------------------------------------------------------------

void F_A_Nak(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: NAK\n");
    // Events without a workstation command produce no reply.
    if (handle != GIMDRUM_NO_HANDLE)
        WMD_CommandErrorSend(handle, GIM_ERR_UNEXPECTED_COMMAND);
}

void F_A_Init(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Calling DRS Init (%d)\n", static_cast<int>(PENDING_INIT));
    // Init has no request data. Because the pending value is PENDING_INIT, the servo's completion
    // starts the reference move instead of completing the machine.
    GIMDRUM_Started(handle, DRS_DrumInit(nullptr, F_DrumCallback), PENDING_INIT);
}

void F_A_Spin(u8 handle) {
    u16 length = 0;
    const u8* data = GIMDRUM_Data(handle, GIMDRUM_SPIN_BYTES, &length);
    if (data == nullptr)
        return;
    // The 16 bits are read unsigned, so the spin velocity ranges from 0 to 6553500; for example
    // 3000 becomes 300000.
    const s32 velocity = static_cast<s32>(GIMDEV_Get16(data)) * 100;
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Calling DRS Drum Spin (%d). Velocity = %ld\n",
               static_cast<int>(PENDING_SPIN), static_cast<long>(velocity));
    GIMDRUM_Started(handle, DRS_DrumSpin(nullptr, F_DrumCallback, velocity), PENDING_SPIN);
}

void F_A_Move(u8 handle) {
    u16 length = 0;
    const u8* data = GIMDRUM_Data(handle, GIMDRUM_MOVE_BYTES, &length);
    if (data == nullptr)
        return;
    // The servo takes positions modulo a turn: a target of many turns is that of its last.
    const s32 position = static_cast<s32>(static_cast<s64>(static_cast<s32>(GIMDEV_Get32(data))) *
                                          10 % GIMDRUM_CIRCLE_MDEG);
    // Same units and unsigned reading as the spin velocity.
    const s32 velocity = static_cast<s32>(GIMDEV_Get16(data + 4)) * 100;
    // Only the low bit of the optional byte counts; with 6 bytes of data the move is not the
    // shortest way.
    const u8 shortest = length >= GIMDRUM_MOVE_SHORTEST_BYTES ? (data[6] & 1) : 0;
    VBS_Printf(GIMDRUM_DEBUG,
               "GIMDRUM: Calling DRS Drum Move (%d). Pos=%ld, Vel=%ld, Shortest=%d\n",
               static_cast<int>(PENDING_MOVE), static_cast<long>(position),
               static_cast<long>(velocity), static_cast<int>(shortest));
    GIMDRUM_Started(handle, DRS_DrumMove(nullptr, F_DrumCallback, position, velocity, shortest),
                    PENDING_MOVE);
}

void F_A_Torque(u8 handle) {
    u16 length = 0;
    const u8* data = GIMDRUM_Data(handle, GIMDRUM_TORQUE_BYTES, &length);
    if (data == nullptr)
        return;
    // The torque is passed as a signed 32-bit value without scaling.
    const s32 torque = static_cast<s32>(GIMDEV_Get32(data));
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Calling DRS Drum Torque (%d). Torque = %ld\n",
               static_cast<int>(PENDING_TORQUE), static_cast<long>(torque));
    GIMDRUM_Started(handle, DRS_DrumTorque(nullptr, F_DrumCallback, torque), PENDING_TORQUE);
}

// Stop and idle are busy before the servo is asked: a stop pre-empts the running command,
// whose late answer must find the machine already waiting for the stop's.
void GIMDRUM_Halt(u8 handle, u8 pending, u16 (*command)(void*, DrsCallback)) {
    // If the servo refuses, the machine drops to READY even from COMPLETE or ERROR, and the
    // pending value keeps the halt's value.
    GIMDRUM_StateSet(META_BUSY);
    const u16 status = command(nullptr, F_DrumCallback);
    g_gimdrum.pending = pending;
    if (status != 0) {
        GIMDRUM_StateSet(META_READY);
        if (handle != GIMDRUM_NO_HANDLE)
            WMD_CommandErrorSend(handle, status);
        return;
    }
    // The machine stays BUSY until the servo reports that the halt is done.
    if (handle != GIMDRUM_NO_HANDLE)
        WMD_CommandResponseSend(handle, nullptr, 0);
}

void F_A_Stop(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Calling DRS_DrumStop (%d)\n",
               static_cast<int>(PENDING_STOP));
    GIMDRUM_Halt(handle, PENDING_STOP, DRS_DrumStop);
}

void F_A_Idle(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Calling DRS_DrumIdle (%d)\n",
               static_cast<int>(PENDING_IDLE));
    GIMDRUM_Halt(handle, PENDING_IDLE, DRS_DrumIdle);
}

// Shared by both queries: allocate the reply, let fill build the record, then send either the
// record or the failing code. If the fill fails, the code is logged with the given text and the
// buffer is freed.
void GIMDRUM_Reply(u8 handle, u16 bytes, u16 (*fill)(u8*), const char* failure) {
    void* buffer = nullptr;
    u16 status = RIF_MsgMAlloc(&buffer);
    if (status == 0) {
        status = fill(static_cast<u8*>(buffer));
        if (status != 0) {
            VBS_Printf(GIMDRUM_EXPERT, failure, static_cast<unsigned>(status));
            RIF_MsgMFree(buffer);
        }
    }
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, buffer, bytes);
}

void F_A_Status(u8 handle) {
    GIMDRUM_Reply(handle, GIMDRUM_STATUS_BYTES, GIMDRUM_StatusRecord,
                  "ERROR: FAILED TO OBTAIN DRUM STATUS! Code = %.4u\n");
}

void F_A_Position(u8 handle) {
    GIMDRUM_Reply(handle, GIMDRUM_POSITION_BYTES, GIMDRUM_PositionRecord,
                  "ERROR: FAILED TO OBTAIN DRUM POSITION! Code = %.4u\n");
}

// The table runs this only in BUSY. The status is read only to report a servo failure; the machine
// becomes COMPLETE in either case.
void F_A_Complete(u8) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: F_A_Complete\n");
    DrsStatus status = {};
    const u16 result = DRS_StatusGet(&status);
    if (result != 0) {
        VBS_Printf(GIMDRUM_EXPERT, "Warning: Drum Status failed:\n");
        ERR_ErrorMonitorPrint(result, "GIMDRUM");
        ERR_ErrorReport(result, ERR_CAT_REGISTERED);
    } else {
        VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Command Complete\n");
    }
    GIMDRUM_StateSet(META_COMPLETE);
}

// Runs from COMPLETE or ERROR. It also clears the stored drum error, and the READY status goes out
// before the response.
void F_A_End(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: F_A_End\n");
    GIMDRUM_StateSet(META_READY);
    g_gimdrum.pending = PENDING_NONE;
    g_gim_drum_error = {};
    WMD_CommandResponseSend(handle, nullptr, 0);
}

// Completions that arrive when the machine is not BUSY are logged and dropped.
void F_A_Ignore(u8) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Ignore: Current State: %s\n",
               GIMDRUM_StateName(g_gimdrum.state));
}

// In ERROR the machine accepts only Init, Stop, Cmd End and the queries; an Init restarts the drum
// without clearing the stored error.
void F_A_Error(u8) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Error State Entered!!!\n");
    GIMDRUM_StateSet(META_ERROR);
}

using GimdrumAction = void (*)(u8 handle);

// Rows: RCON drum state; columns: events 0 Init .. 10 torque.
// clang-format off
constexpr GimdrumAction GIMDRUM_TABLE[GIMDRUM_STATES][GIMDRUM_EVENTS] = {
    {F_A_Init, F_A_Spin, F_A_Move, F_A_Stop, F_A_Idle, F_A_Nak, F_A_Status, F_A_Ignore,   F_A_Error, F_A_Position, F_A_Torque},
    {F_A_Nak,  F_A_Nak,  F_A_Nak,  F_A_Stop, F_A_Nak,  F_A_Nak, F_A_Status, F_A_Complete, F_A_Error, F_A_Position, F_A_Nak},
    {F_A_Nak,  F_A_Nak,  F_A_Nak,  F_A_Stop, F_A_Nak,  F_A_End, F_A_Status, F_A_Ignore,   F_A_Error, F_A_Position, F_A_Nak},
    {F_A_Init, F_A_Nak,  F_A_Nak,  F_A_Stop, F_A_Nak,  F_A_End, F_A_Status, F_A_Ignore,   F_A_Error, F_A_Position, F_A_Nak},
};
// clang-format on

// Applies one event with the lock held.
void GIMDRUM_Apply(u8 event, u8 handle) {
    // An out-of-range state or event does nothing, and no reply is sent for the handle.
    if (g_gimdrum.state < GIMDRUM_STATES && event < GIMDRUM_EVENTS)
        GIMDRUM_TABLE[g_gimdrum.state][event](handle);
}

// The lock keeps a workstation command from interleaving with F_DrumCallback on the servo's task.
void GIMDRUM_Event(u8 event, u8 handle) {
    GIMDEV_Lock(GIMDEV_LOCK_DRUM);
    GIMDRUM_Apply(event, handle);
    GIMDEV_Unlock(GIMDEV_LOCK_DRUM);
}

// The drum servo's answers, on the servo's task.
u16 F_DrumCallback(MsgRecord* message, void*) {
    // The type is read before the lock is taken; all handling of the event happens under the lock.
    u16 type = 0;
    MSG_TypeGet(message, &type);
    GIMDEV_Lock(GIMDEV_LOCK_DRUM);
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(message, &state);
        // A state value of 1 means the servo is done. Under PENDING_INIT the machine stays BUSY
        // through the reference move, whose completion then arrives with PENDING_MOVE.
        if (state == 1 && g_gimdrum.pending == PENDING_INIT) {
            // The init ends with a reference move to position 0, turning backwards.
            VBS_Printf(GIMDRUM_DEBUG,
                       "GIMDRUM: Calling DRS Drum Move (%ld mdeg) for init. (Vel=%ld mrpm)\n", 0L,
                       static_cast<long>(GIMDRUM_INIT_VELOCITY));
            // Cleared so the parity test of the position record is not inverted after an init.
            g_gimdrum.reference = 0;
            const u16 status = DRS_DrumMove(nullptr, F_DrumCallback, 0, GIMDRUM_INIT_VELOCITY, 0);
            g_gimdrum.pending = PENDING_MOVE;
            // A refused reference move stores its code and puts the machine in ERROR; no
            // workstation command waits for this.
            if (status != 0) {
                GIMDEV_ErrorStore(&g_gim_drum_error, status);
                GIMDRUM_Apply(EV_ERROR, GIMDRUM_NO_HANDLE);
            }
        } else if (state == 1) {
            VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: DRS Command Complete (%u)\n",
                       static_cast<unsigned>(g_gimdrum.pending));
            // Only the BUSY row completes on this event; the other rows ignore it.
            GIMDRUM_Apply(EV_COMPLETE, GIMDRUM_NO_HANDLE);
        } else {
            VBS_Printf(GIMDRUM_EXPERT, "%s unrecognized Drum state message type\n", "Error");
            // An unknown state value is stored as an internal error before the machine enters
            // ERROR.
            GIMDEV_ErrorStore(&g_gim_drum_error, GIM_ERR_INTERNAL);
            VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Unknown State Message (%u) Code=%u\n",
                       static_cast<unsigned>(g_gimdrum.pending), static_cast<unsigned>(state));
            GIMDRUM_Apply(EV_ERROR, GIMDRUM_NO_HANDLE);
        }
    } else if (type == MSG_TYPE_ERROR) {
        u16 code = 0;
        MSG_StateGet(message, &code);
        // A command pre-empted by a stop: the stop's own answer completes the machine.
        if (ERR_ParamErrorCodeGet(code) != DRS_PREEMPTED) {
            // Any other servo error is stored whole from the message.
            VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: DRS Reported Error (%u)\n",
                       static_cast<unsigned>(ERR_ParamErrorCodeGet(code)));
            const u16 value = GIMDEV_ErrorFromMessage(message, &g_gim_drum_error);
            ERR_ErrorMonitorPrint(value, "GIMDRUM");
            GIMDRUM_Apply(EV_ERROR, GIMDRUM_NO_HANDLE);
        }
    } else {
        VBS_Printf(GIMDRUM_EXPERT, "GIMDRUM: Unknown DRS message type (%u)\n",
                   static_cast<unsigned>(type));
        // An unknown message type enters ERROR without storing an error, so the drum error keeps
        // its previous value.
        GIMDRUM_Apply(EV_ERROR, GIMDRUM_NO_HANDLE);
        VBS_Printf(GIMDRUM_EXPERT, "%s unrecognized message type\n", "Error");
    }
    GIMDEV_Unlock(GIMDEV_LOCK_DRUM);
    // The message is released after the lock is dropped, and the callback always returns 0.
    MSG_Release(message);
    return 0;
}

// A moving command is refused before the first flush and during service lockout.
bool GIMDRUM_MayMove(u8 handle, const char* rejected) {
    // A null rejected text skips the flush check, as for Init and Idle. The flush requirement is
    // set at initialization and cleared only by a successful flush end.
    if (rejected != nullptr && GIMCORE_FlushIsRequired()) {
        VBS_Printf(GIMDRUM_DEBUG, rejected);
        WMD_CommandErrorSend(handle, GIM_ERR_FLUSH_REQUIRED);
        return false;
    }
    // Lockout is checked for every caller of this function; Stop, Cmd End and the queries skip
    // both checks.
    if (WMD_IsServiceLockout()) {
        WMD_CommandErrorSend(handle, GIM_ERR_LOCKOUT);
        return false;
    }
    return true;
}

} // namespace

void GIMDRUM_CB_Init(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Drum Init Start\n");
    if (GIMDRUM_MayMove(handle, nullptr))
        GIMDRUM_Event(EV_INIT, handle);
}

void GIMDRUM_CB_Move(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Drum Move Start\n");
    if (GIMDRUM_MayMove(handle, "GIMDRUM: Drum Move Start rejected -- Flush Required\n"))
        GIMDRUM_Event(EV_MOVE, handle);
}

void GIMDRUM_CB_Spin(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Drum Spin Start\n");
    if (GIMDRUM_MayMove(handle, "GIMDRUM: Drum Spin Start rejected -- Flush Required\n"))
        GIMDRUM_Event(EV_SPIN, handle);
}

void GIMDRUM_CB_Stop(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Drum Stop\n");
    // Stop is never gated here, and every row maps it to F_A_Stop.
    GIMDRUM_Event(EV_STOP, handle);
}

void GIMDRUM_CB_Idle(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Drum Idle Start\n");
    if (GIMDRUM_MayMove(handle, nullptr))
        GIMDRUM_Event(EV_IDLE, handle);
}

void GIMDRUM_CB_CmdEnd(u8 handle) {
    VBS_Printf(GIMDRUM_DEBUG, "GIMDRUM: Drum Command End\n");
    GIMDRUM_Event(EV_CMD_END, handle);
}

void GIMDRUM_QueryStatus(u8 handle) {
    GIMDRUM_Event(EV_STATUS, handle);
}

void GIMDRUM_QueryPosition(u8 handle) {
    GIMDRUM_Event(EV_POSITION, handle);
}

// Takes no lock and sends no unsolicited status; GIMDRUM_ConsoleReset is the locked form.
void GIMDRUM_Reset() {
    g_gimdrum.state = META_READY;
    g_gimdrum.pending = PENDING_NONE;
}

// The snapshot is taken under the lock so the state, position and error agree with the callback.
// If the record fails, the position stays 0 from the zeroed record and position_status holds the
// code.
void GIMDRUM_InfoGet(GimDrumInfo* info) {
    GIMDEV_Lock(GIMDEV_LOCK_DRUM);
    info->meta_name = GIMDRUM_StateName(g_gimdrum.state);
    info->code = GIMDRUM_StateCode();
    u8 record[GIMDRUM_POSITION_BYTES] = {};
    info->position_status = GIMDRUM_PositionRecord(record);
    info->position = static_cast<s32>(GIMDEV_Get32(record + 3));
    DrsStatus status = {};
    // This second servo read supplies the velocity; on failure the zeroed status gives 0.
    info->servo_status = DRS_StatusGet(&status);
    info->velocity = status.Velocity / 100;
    info->error = g_gim_drum_error;
    GIMDEV_Unlock(GIMDEV_LOCK_DRUM);
}

// Forces ERROR from any state, with an internal error stored as its cause.
void GIMDRUM_ErrorForce() {
    GIMDEV_Lock(GIMDEV_LOCK_DRUM);
    GIMDEV_ErrorStore(&g_gim_drum_error, GIM_ERR_INTERNAL);
    GIMDRUM_Apply(EV_ERROR, GIMDRUM_NO_HANDLE);
    GIMDEV_Unlock(GIMDEV_LOCK_DRUM);
}

// Puts the machine back to READY with nothing pending.
void GIMDRUM_ConsoleReset() {
    GIMDEV_Lock(GIMDEV_LOCK_DRUM);
    GIMDRUM_Reset();
    GIMDEV_Unlock(GIMDEV_LOCK_DRUM);
}

// ---- Lamp pattern -------------------------------------------------------------------------------

u16 GIM_LampPatternInit(GimLampPattern* lamp, u8 period, const char* const* names) {
    // Zeroing leaves no pattern, no enabled points, all outputs recorded as off and the flash
    // phase off.
    std::memset(lamp, 0, sizeof *lamp);
    lamp->period = period;
    lamp->countdown = period;
    // Names are counted up to the null entry or GIM_LAMP_POINTS_MAX, whichever comes first; with
    // no names it succeeds without allocating anything.
    u8 count = 0;
    while (names != nullptr && names[count] != nullptr && count < GIM_LAMP_POINTS_MAX)
        ++count;
    if (count == 0)
        return 0;
    void* area = nullptr;
    const STATUS status =
        NU_Allocate_Memory(NUC_SystemPoolGet(), &area, count * sizeof(IosPointHandle), NU_SUSPEND);
    if (status != NU_SUCCESS)
        return GIM_ERR_INTERNAL;
    lamp->points = static_cast<IosPointHandle*>(area);
    lamp->point_count = count;
    for (u8 i = 0; i < count; ++i) {
        lamp->points[i] = {};
        // An unknown point keeps its enable bit clear, so GIM_LampPatternStep never writes it, and
        // the init still succeeds.
        if (IOS_PointHandleGet(names[i], &lamp->points[i], false) != 0) {
            VBS_Printf(GIMDRUM_ALWAYS, "\nERROR: IO point \"%s\" not found\n", names[i]);
            continue;
        }
        lamp->enable |= static_cast<u16>(1u << i);
        // Found outputs start off, which matches previous = 0.
        IOS_OutputWrite(lamp->points[i], false);
    }
    return 0;
}

void GIM_LampPatternStep(GimLampPattern* lamp) {
    // The phase flips once per period calls. With period 3 it flips on every third call; with
    // period 0 the countdown stays 0 and the phase flips on every call.
    if (lamp->countdown > 0)
        --lamp->countdown;
    if (lamp->countdown == 0) {
        lamp->flash_phase = !lamp->flash_phase;
        lamp->countdown = lamp->period;
        // A pattern advances one entry per period and wraps at its length.
        if (lamp->pattern != nullptr && lamp->pattern_length > 0)
            lamp->index = static_cast<u8>((lamp->index + 1) % lamp->pattern_length);
    }
    u16 output = 0;
    // Without a pattern, bits in on are lit, and those also in flash are lit only in the flash
    // phase. Example: on 0b011 and flash 0b010 give 0b001 out of phase and 0b011 in phase.
    if (lamp->pattern != nullptr && lamp->pattern_length > 0)
        output = lamp->pattern[lamp->index];
    else
        output = static_cast<u16>(lamp->on & ~(lamp->flash_phase ? 0 : lamp->flash));
    // Only bits that changed and belong to found points are written.
    const u16 changed = static_cast<u16>((output ^ lamp->previous) & lamp->enable);
    for (u8 i = 0; i < lamp->point_count; ++i)
        if ((changed & (1u << i)) != 0)
            IOS_OutputWrite(lamp->points[i], (output & (1u << i)) != 0);
    // All bits are recorded, including those of points that were not found.
    lamp->previous = output;
}

// The imaging lamp: this product has none, so a mode changes nothing.
void GIM_LampModeSet(u8) {
    PRD_NullHook();
}
