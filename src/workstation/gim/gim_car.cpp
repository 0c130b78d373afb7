// The workstation's carriage commands: "Car Move", "Car Home", "Car Away" and "Car Move End"
// drive the carriage control through a machine of three meta states over nine events; the
// finer RCON carriage state is what the workstation sees, in "Query Status" 4 and in
// unsolicited status 4 on every change.

#include <cstdlib>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "plot/crg/crg.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Turns the workstation's carriage commands and the carriage control's answers into events on one
// table-driven machine kept in g_gimcar. GIMCAR_CB_Move, GIMCAR_CB_Home and GIMCAR_CB_Away first
// check the flush and lockout rules, then pass the event with the command's handle to
// GIMCAR_Event. GIMCAR_Event holds the carriage lock while it runs the action chosen by the
// current meta state. CRG replies come back through F_CarriageMoveCallback as RECEIVED, COMPLETE
// or ERROR events that carry no handle. A finished move leaves the machine in META_COMPLETE, where
// new moves are refused as busy until "Car Move End" returns it to META_READY.
constexpr VbsMsgId GIMCAR_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMCAR_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;

// Unsolicited and queried carriage status share this status number and a six-byte record: RCON
// state, percent, then the 32-bit current position.
constexpr u16 GIMCAR_STATUS = 4;
constexpr u16 GIMCAR_STATUS_BYTES = 6;
constexpr u16 GIMCAR_MOVE_BYTES = 8;
// Flag bits in byte 0 of the move request. Relative adds the target to the present position, and
// microns keeps the velocity unscaled.
constexpr u8 GIMCAR_FLAG_RELATIVE = 0x80;
constexpr u8 GIMCAR_FLAG_MICRONS = 0x40;
// Marks events raised by the carriage itself. Actions use it to skip any reply to the workstation.
constexpr u8 GIMCAR_NO_HANDLE = 0xFF;

// Meta states.
constexpr u8 META_READY = 0;
constexpr u8 META_BUSY = 1;
constexpr u8 META_COMPLETE = 2;
constexpr u8 GIMCAR_META_STATES = 3;

// RCON carriage states.
constexpr u8 RCON_READY = 1;
constexpr u8 RCON_MOVINGHOME = 2;
constexpr u8 RCON_MOVINGAWAY = 3;
constexpr u8 RCON_ERROR = 5;
constexpr u8 RCON_INITIALIZING = 7;
constexpr u8 RCON_COMPLETE = 8;

// Events.
constexpr u8 EV_MOVE = 0;
constexpr u8 EV_HOME = 1;
constexpr u8 EV_AWAY = 2;
constexpr u8 EV_MOVE_END = 3;
constexpr u8 EV_STATUS = 4;
constexpr u8 EV_COMPLETE = 5;
constexpr u8 EV_RECEIVED = 6;
constexpr u8 EV_ERROR = 7;
constexpr u8 GIMCAR_EVENTS = 9;

constexpr const char* GIMCAR_META_NAMES[] = {"META_READY", "META_BUSY", "META_COMPLETE"};
constexpr const char* GIMCAR_RCON_NAMES[] = {"UNDEFINED",  "READY",        "MOVINGHOME",
                                             "MOVINGAWAY", "INVALID",      "ERROR",
                                             "PARKED",     "INITIALIZING", "COMPLETE"};

// start and target are set when a move begins. current is refreshed only when GIMCAR_Percent reads
// the position.
struct GimcarState {
    u8 meta;
    u8 rcon;
    s32 target;
    s32 start;
    s32 current;
    u8 init_required; // the next Home initialises the carriage instead
};

GimcarState g_gimcar = {META_READY, RCON_READY, 0, 0, 0, 0};

const char* GIMCAR_MetaName(u8 meta) {
    return meta < GIMCAR_META_STATES ? GIMCAR_META_NAMES[meta] : "<unknown>";
}

const char* GIMCAR_RconName(u8 rcon) {
    return rcon < std::size(GIMCAR_RCON_NAMES) ? GIMCAR_RCON_NAMES[rcon] : "<unknown>";
}

s32 GIMCAR_PositionRead() {
    u32 position = 0;
    if (CRG_PositionGet(&position) != 0)
        return 0;
    return static_cast<s32>(position);
}

// Percent complete of the running move, rounded to the nearest whole percent.
u8 GIMCAR_Percent() {
    u32 position = 0;
    const u16 status = CRG_PositionGet(&position);
    // If the position cannot be read, current becomes 0 and the move is reported as 100 percent.
    if (status != 0) {
        VBS_Printf(GIMCAR_DEBUG, "Could not obtain carriage position: %u!!!\n",
                   static_cast<unsigned>(status));
        g_gimcar.current = 0;
        return 100;
    }
    g_gimcar.current = static_cast<s32>(position);
    // The difference is taken in 64 bits so that two far-apart s32 positions cannot overflow.
    const s64 distance = std::llabs(static_cast<s64>(g_gimcar.target) - g_gimcar.start);
    if (distance == 0)
        return 100;
    const s64 done = std::llabs(static_cast<s64>(g_gimcar.start) - g_gimcar.current);
    const s64 percent = (100 * done + distance / 2) / distance;
    return static_cast<u8>(percent > 100 ? 100 : percent);
}

void GIMCAR_StatusRecord(u8* data) {
    // Percent is filled first because it refreshes g_gimcar.current, which the position bytes then
    // copy.
    data[1] = GIMCAR_Percent();
    data[0] = g_gimcar.rcon;
    GIMDEV_Put32(data + 2, static_cast<u32>(g_gimcar.current));
}

void GIMCAR_MetaSet(u8 meta) {
    if (meta == g_gimcar.meta)
        return;
    VBS_Printf(GIMCAR_DEBUG, "Changing car meta state: %s to %s\n", GIMCAR_MetaName(g_gimcar.meta),
               GIMCAR_MetaName(meta));
    g_gimcar.meta = meta;
}

void GIMCAR_RconSet(u8 rcon) {
    // Status goes to the workstation only on a real change. If no buffer can be had, the state
    // still changes but nothing is sent.
    if (rcon == g_gimcar.rcon)
        return;
    VBS_Printf(GIMCAR_DEBUG, "Changing Car RCON state: %s to %s\n", GIMCAR_RconName(g_gimcar.rcon),
               GIMCAR_RconName(rcon));
    g_gimcar.rcon = rcon;
    void* buffer = nullptr;
    if (RIF_MsgMAlloc(&buffer) != 0)
        return;
    GIMCAR_StatusRecord(static_cast<u8*>(buffer));
    WMD_UnsolicitedStatusSend(GIMCAR_STATUS, buffer, GIMCAR_STATUS_BYTES);
}

u16 F_CarriageMoveCallback(MsgRecord* message, void* data);

// The answer of a move, home or away that was refused, or started.
void GIMCAR_Started(u8 handle, u16 status, u8 rcon) {
    // A refused start puts both states back to ready, so the next command is accepted.
    if (status != 0) {
        VBS_Printf(GIMCAR_DEBUG, "Sending Error Response to workstation %u\n",
                   static_cast<unsigned>(status));
        WMD_CommandErrorSend(handle, status);
        GIMCAR_MetaSet(META_READY);
        GIMCAR_RconSet(RCON_READY);
        return;
    }
    VBS_Printf(GIMCAR_DEBUG, "Sending Good Response to workstation\n");
    WMD_CommandResponseSend(handle, nullptr, 0);
    GIMCAR_MetaSet(META_BUSY);
    GIMCAR_RconSet(rcon);
}

u32 GIMCAR_MaxSpeed() {
    u32 speed = 0;
    CRG_MaxSpeedGet(&speed);
    return speed;
}

u32 GIMCAR_MaxTravel() {
    u32 travel = 0;
    if (CRG_MaxTravelGet(&travel) != 0)
        return 0;
    return travel;
}

// ---- Actions ------------------------------------------------------------------------------------

void F_CarAct_Busy(u8 handle) {
    if (handle != GIMCAR_NO_HANDLE)
        WMD_CommandErrorSend(handle, GIM_ERR_CARRIAGE_BUSY);
}

// Reads the request, checks velocity and target, and starts the move.
u16 GIMCAR_MoveStart(u8 handle) {
    u8* data = nullptr;
    u16 length = 0;
    // Request layout: flags in byte 0, a 16-bit velocity in bytes 2-3, and a signed 32-bit
    // position in bytes 4-7. Anything shorter than 8 bytes is refused.
    if (WMD_RequestDataGet(handle, &data, &length) != 0 || data == nullptr)
        return GIM_ERR_INTERNAL;
    if (length < GIMCAR_MOVE_BYTES)
        return RIF_ERR_INVALID_PARAMETER;
    const u8 flags = data[0];
    const bool relative = (flags & GIMCAR_FLAG_RELATIVE) != 0;
    u32 velocity = GIMDEV_Get16(data + 2);
    if ((flags & GIMCAR_FLAG_MICRONS) == 0)
        velocity *= 1000;
    // Widened to s64 so that adding the start position for a relative move cannot overflow.
    s64 position = static_cast<s32>(GIMDEV_Get32(data + 4));
    VBS_Printf(GIMCAR_DEBUG, "GIMCAR: Move command to Pos %lu um at Vel %lu um/sec %s\n",
               static_cast<unsigned long>(static_cast<u32>(position)),
               static_cast<unsigned long>(velocity), relative ? "(relative)" : "");
    const u32 max_speed = GIMCAR_MaxSpeed();
    // A velocity of zero means the carriage's maximum speed.
    if (velocity == 0) {
        VBS_Printf(GIMCAR_DEBUG, "Carriage Move Start using default velocity\n");
        velocity = max_speed;
    } else {
        VBS_Printf(GIMCAR_DEBUG, "GIMCAR: Carriage Velocity Limit Max=%ld um/sec\n",
                   static_cast<long>(max_speed));
        if (velocity > max_speed) {
            VBS_Printf(GIMCAR_DEBUG, "Car Move velocity (%ld um/sec) is too big (%ld um/sec)\n",
                       static_cast<long>(velocity), static_cast<long>(max_speed));
            return GIM_ERR_CARRIAGE_VELOCITY;
        }
    }
    g_gimcar.start = GIMCAR_PositionRead();
    // Example: at start 3000, a relative -5000 gives -2000, which the range check below refuses.
    if (relative) {
        position += g_gimcar.start;
        VBS_Printf(GIMCAR_DEBUG, "Carriage relative move to %ld um\n", static_cast<long>(position));
    } else {
        VBS_Printf(GIMCAR_DEBUG, "Carriage absolute move to %lu um\n",
                   static_cast<unsigned long>(static_cast<u32>(position)));
    }
    const u32 travel = GIMCAR_MaxTravel();
    // A target behind the home end is as far out of reach as one past the far end.
    if (position < 0 || position > travel) {
        VBS_Printf(GIMCAR_DEBUG, "Carriage Move Start position (%lu um) is too big (%ld um max)\n",
                   static_cast<unsigned long>(static_cast<u32>(position)),
                   static_cast<long>(travel));
        return GIM_ERR_CARRIAGE_POSITION;
    }
    g_gimcar.target = static_cast<s32>(position);
    VBS_Printf(GIMCAR_DEBUG, "Calling CRG_CarriageMoveTo(%ld,%ld)\n",
               static_cast<long>(g_gimcar.target), static_cast<long>(velocity));
    // Busy is set before the CRG call. If that call fails, GIMCAR_Started puts the state back to
    // ready.
    GIMCAR_MetaSet(META_BUSY);
    return CRG_CarriageMoveTo(nullptr, F_CarriageMoveCallback, g_gimcar.target,
                              static_cast<s32>(velocity));
}

void F_CarAct_Move(u8 handle) {
    // A move starts in RCON_INITIALIZING. The RECEIVED event later replaces this with a direction.
    GIMCAR_Started(handle, GIMCAR_MoveStart(handle), RCON_INITIALIZING);
}

void F_CarAct_Home(u8 handle) {
    g_gimcar.start = GIMCAR_PositionRead();
    g_gimcar.target = 0;
    GIMCAR_MetaSet(META_BUSY);
    u16 status = 0;
    // The flag is cleared whether or not the initialise call succeeds.
    if (g_gimcar.init_required != 0) {
        VBS_Printf(GIMCAR_DEBUG, "Initializing Carriage\n");
        status = CRG_CarriageInitialize(nullptr, F_CarriageMoveCallback);
        g_gimcar.init_required = 0;
    } else {
        VBS_Printf(GIMCAR_DEBUG, "Moving Carriage Home\n");
        status = CRG_CarriageMoveTo(nullptr, F_CarriageMoveCallback, 0,
                                    static_cast<s32>(GIMCAR_MaxSpeed()));
    }
    GIMCAR_Started(handle, status, RCON_MOVINGHOME);
}

void F_CarAct_Away(u8 handle) {
    g_gimcar.start = GIMCAR_PositionRead();
    g_gimcar.target = static_cast<s32>(GIMCAR_MaxTravel());
    VBS_Printf(GIMCAR_DEBUG, "Moving Carriage away (position %ld um)\n",
               static_cast<long>(g_gimcar.target));
    GIMCAR_MetaSet(META_BUSY);
    const u16 status = CRG_CarriageMoveTo(nullptr, F_CarriageMoveCallback, g_gimcar.target,
                                          static_cast<s32>(GIMCAR_MaxSpeed()));
    GIMCAR_Started(handle, status, RCON_MOVINGAWAY);
}

// Accepted from ready or complete. It clears the stored carriage error and always answers good.
void F_CarAct_End(u8 handle) {
    GIMCAR_MetaSet(META_READY);
    GIMCAR_RconSet(RCON_READY);
    g_gim_carriage_error = {};
    WMD_CommandResponseSend(handle, nullptr, 0);
}

// Runs on RECEIVED while busy. A position below the target means moving away, and anything else
// means moving home.
void F_CarAct_Direction(u8) {
    const s32 current = GIMCAR_PositionRead();
    GIMCAR_RconSet(current < g_gimcar.target ? RCON_MOVINGAWAY : RCON_MOVINGHOME);
}

void F_CarAct_Status(u8 handle) {
    // The direction is recomputed only when a direction is already shown. An initialising or
    // complete state is left as it is.
    if (g_gimcar.rcon == RCON_MOVINGHOME || g_gimcar.rcon == RCON_MOVINGAWAY)
        F_CarAct_Direction(handle);
    void* buffer = nullptr;
    const u16 status = RIF_MsgMAlloc(&buffer);
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        return;
    }
    GIMCAR_StatusRecord(static_cast<u8*>(buffer));
    WMD_CommandResponseSend(handle, buffer, GIMCAR_STATUS_BYTES);
}

void F_CarAct_Complete(u8) {
    GIMCAR_MetaSet(META_COMPLETE);
    GIMCAR_RconSet(RCON_COMPLETE);
}

u8 g_gimcar_event;

void F_CarAct_Error(u8) {
    VBS_Printf(GIMCAR_DEBUG, "GIMCAR: Error State entered (Meta=%s, Event=%d)\n",
               GIMCAR_MetaName(g_gimcar.meta), static_cast<int>(g_gimcar_event));
    GIMCAR_MetaSet(META_READY);
    GIMCAR_RconSet(RCON_ERROR);
}

// Raised by event 8 only. With no handle it just stops the carriage and sends no reply.
void F_CarAct_Stop(u8 handle) {
    VBS_Printf(GIMCAR_DEBUG, "F_CarAct_Stop()\n");
    GIMCAR_MetaSet(META_BUSY);
    GIMCAR_RconSet(RCON_INITIALIZING);
    const u16 status = CRG_CarriageStop(nullptr, F_CarriageMoveCallback);
    if (handle == GIMCAR_NO_HANDLE)
        return;
    if (status != 0) {
        WMD_CommandErrorSend(handle, status);
        GIMCAR_MetaSet(META_READY);
        GIMCAR_RconSet(RCON_READY);
    } else {
        WMD_CommandResponseSend(handle, nullptr, 0);
    }
}

using GimcarAction = void (*)(u8 handle);

// Rows: meta state; columns: events 0 Move .. 8 stop.
// clang-format off
constexpr GimcarAction GIMCAR_TABLE[GIMCAR_META_STATES][GIMCAR_EVENTS] = {
    {F_CarAct_Move, F_CarAct_Home, F_CarAct_Away, F_CarAct_End,  F_CarAct_Status, F_CarAct_Error,    F_CarAct_Error,     F_CarAct_Error, F_CarAct_Busy},
    {F_CarAct_Busy, F_CarAct_Busy, F_CarAct_Busy, F_CarAct_Busy, F_CarAct_Status, F_CarAct_Complete, F_CarAct_Direction, F_CarAct_Error, F_CarAct_Stop},
    {F_CarAct_Busy, F_CarAct_Busy, F_CarAct_Busy, F_CarAct_End,  F_CarAct_Status, F_CarAct_Error,    F_CarAct_Error,     F_CarAct_Error, F_CarAct_Stop},
};
// clang-format on

// Applies one event whole; `handle` is the command's, or none for the carriage's own events.
void GIMCAR_Event(u8 event, u8 handle) {
    GIMDEV_Lock(GIMDEV_LOCK_CARRIAGE);
    // A meta state or event out of range is ignored, with no reply.
    if (g_gimcar.meta < GIMCAR_META_STATES && event < GIMCAR_EVENTS) {
        // Kept so that F_CarAct_Error can log which event led to the error.
        g_gimcar_event = event;
        GIMCAR_TABLE[g_gimcar.meta][event](handle);
    }
    GIMDEV_Unlock(GIMDEV_LOCK_CARRIAGE);
}

// A moving command is refused before the first flush and during service lockout.
bool GIMCAR_MayMove(u8 handle) {
    // The flush check comes before the lockout check, so a unit that needs both reports the flush
    // error.
    if (GIMCORE_FlushIsRequired()) {
        WMD_CommandErrorSend(handle, GIM_ERR_FLUSH_REQUIRED);
        return false;
    }
    if (WMD_IsServiceLockout()) {
        WMD_CommandErrorSend(handle, GIM_ERR_LOCKOUT);
        return false;
    }
    return true;
}

u16 F_CarriageMoveCallback(MsgRecord* message, void*) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    s16 event = -1;
    // CRG state 0 maps to RECEIVED and state 1 to COMPLETE. Any other state is treated as an
    // error.
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(message, &state);
        if (state == 0) {
            VBS_Printf(GIMCAR_DEBUG, "Carriage Callback: RECEIVED\n");
            event = EV_RECEIVED;
        } else if (state == 1) {
            VBS_Printf(GIMCAR_DEBUG, "Carriage Callback: COMPLETE\n");
            event = EV_COMPLETE;
        } else {
            VBS_Printf(GIMCAR_EXPERT, "Invalid response code in F_CarriageMoveCallback() (%u)\n",
                       static_cast<unsigned>(state));
            event = EV_ERROR;
        }
    } else if (type == MSG_TYPE_ERROR) {
        u16 code = 0;
        MSG_StateGet(message, &code);
        // A preempted command raises no event, because the command that preempted it now drives
        // the machine.
        if (ERR_ParamErrorCodeGet(code) == CRG_PREEMPTED) {
            VBS_Printf(GIMCAR_DEBUG, "Carriage Command preempted!!!!\n");
        } else {
            VBS_Printf(GIMCAR_DEBUG, "Carriage Callback: ERROR\n");
            // The lock is released before GIMCAR_Event, which takes the same lock itself.
            GIMDEV_Lock(GIMDEV_LOCK_CARRIAGE);
            const u16 value = GIMDEV_ErrorFromMessage(message, &g_gim_carriage_error);
            GIMDEV_Unlock(GIMDEV_LOCK_CARRIAGE);
            if (value == 0)
                VBS_Printf(GIMCAR_DEBUG, "CRG reported no error.\n");
            else
                ERR_ErrorMonitorPrint(value, "Carriage Callback");
            event = EV_ERROR;
        }
    } else {
        VBS_Printf(GIMCAR_EXPERT, "Unsupported Message Type in F_CarriageMoveCallback() (%u)\n",
                   static_cast<unsigned>(type));
        event = EV_ERROR;
    }
    // The message is released before the event is applied, so no action uses it.
    MSG_Release(message);
    if (event >= 0)
        GIMCAR_Event(static_cast<u8>(event), GIMCAR_NO_HANDLE);
    return 0;
}

} // namespace

void GIMCAR_CB_Move(u8 handle) {
    if (GIMCAR_MayMove(handle))
        GIMCAR_Event(EV_MOVE, handle);
}

void GIMCAR_CB_Home(u8 handle) {
    if (GIMCAR_MayMove(handle))
        GIMCAR_Event(EV_HOME, handle);
}

void GIMCAR_CB_Away(u8 handle) {
    if (GIMCAR_MayMove(handle))
        GIMCAR_Event(EV_AWAY, handle);
}

// Move End and Query Status skip the flush and lockout checks.
void GIMCAR_CB_MoveEnd(u8 handle) {
    GIMCAR_Event(EV_MOVE_END, handle);
}

void GIMCAR_QueryStatus(u8 handle) {
    GIMCAR_Event(EV_STATUS, handle);
}

void GIMCAR_InfoGet(GimCarInfo* info) {
    GIMDEV_Lock(GIMDEV_LOCK_CARRIAGE);
    // Reads the carriage position and so also updates g_gimcar.current under the lock.
    info->percent = GIMCAR_Percent();
    info->meta_name = GIMCAR_MetaName(g_gimcar.meta);
    info->code = g_gimcar.rcon;
    info->rcon_name = GIMCAR_RconName(g_gimcar.rcon);
    info->target = g_gimcar.target;
    info->start = g_gimcar.start;
    info->current = g_gimcar.current;
    info->error = g_gim_carriage_error;
    GIMDEV_Unlock(GIMDEV_LOCK_CARRIAGE);
}

void GIMCAR_ConsoleReset() {
    GIMDEV_Lock(GIMDEV_LOCK_CARRIAGE);
    GIMCAR_Reset();
    GIMDEV_Unlock(GIMDEV_LOCK_CARRIAGE);
}

// Takes no lock, and leaves init_required and the stored carriage error as they are.
void GIMCAR_Reset() {
    g_gimcar.rcon = RCON_READY;
    g_gimcar.target = 0;
    g_gimcar.start = 0;
    g_gimcar.current = 0;
    g_gimcar.meta = META_READY;
}
