// The service move: a media-handler service operation run through the media scheduler on behalf
// of the workstation, tracked by a machine of three meta states over six events. Its RCON service
// state is what the workstation reads with "Query Status" 268 and what goes out as unsolicited
// status 268 on every change. No workstation command of this product starts one; the machine is
// whole so that a command can drive it through GIMSERVICE_Event.

#include <iterator>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "media/mds/mds.h"
#include "workstation/gim/gim_peers.h"
#include "workstation/gim/gim_private.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

// GIMSERVICE_Event takes the service lock and runs the action chosen by the current meta state and
// the event, using a fixed table. The actions call the scheduler through g_gimservice_peers,
// change the meta and RCON states, and answer the workstation when there is a handle. The
// scheduler reports back through F_ServiceMoveCallback, which turns each message into an event and
// feeds it back through GIMSERVICE_Event with no handle. GIMSERVICE_QueryStatus and
// GIMSERVICE_StateGet read the shared state under the same lock.
const GIMSERVICE_Peers GIMSERVICE_REAL_PEERS = {MDS_Service, MDS_Cancel};
// Start and cancel go through this modifiable copy, so replacing its members redirects both calls.
GIMSERVICE_Peers g_gimservice_peers = GIMSERVICE_REAL_PEERS;

namespace {

constexpr VbsMsgId GIMSERVICE_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMSERVICE_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;

constexpr u16 GIMSERVICE_STATUS = 268;
constexpr u16 GIMSERVICE_STATUS_BYTES = 2;
// A scheduler error whose parameter code equals this value is treated as completion, not as an
// error.
constexpr u16 GIMSERVICE_CANCELLED = 38321;

// Meta states.
constexpr u32 META_READY = 0;
constexpr u32 META_BUSY = 1;
constexpr u32 META_COMPLETE = 2;
// The bounds of GIMSERVICE_TABLE, which GIMSERVICE_Event checks before indexing it.
constexpr u32 GIMSERVICE_META_STATES = 3;
constexpr u8 GIMSERVICE_EVENTS = 6;

// RCON service states.
constexpr u32 RCON_READY = 1;
constexpr u32 RCON_BUSY = 2;
constexpr u32 RCON_CANCELLING = 3;
constexpr u32 RCON_COMPLETE = 4;
constexpr u32 RCON_ERROR = 5;

constexpr const char* GIMSERVICE_META_NAMES[] = {"META_READY", "META_BUSY", "META_COMPLETE"};
constexpr const char* GIMSERVICE_RCON_NAMES[] = {"UNDEFINED",  "READY",    "BUSY",
                                                 "CANCELLING", "COMPLETE", "ERROR"};

// The service machine's shared state, touched only under GIMDEV_LOCK_SERVICE except by
// GIMSERVICE_Reset. instance comes from MDS_MediaInstanceAllocate and is what a cancel names, meta
// selects the table row, rcon is what is reported, and type is set at each start.
struct GimserviceState {
    u16 instance;
    u32 meta;
    u32 rcon;
    u32 type;
    u8 event; // the event being applied, for the error trace
};

// The same ready/ready pair that GIMSERVICE_Reset restores.
GimserviceState g_gimservice = {0, META_READY, RCON_READY, 0, 0};

const char* GIMSERVICE_MetaName(u32 meta) {
    return meta < std::size(GIMSERVICE_META_NAMES) ? GIMSERVICE_META_NAMES[meta] : "<unknown>";
}

const char* GIMSERVICE_RconName(u32 rcon) {
    return rcon < std::size(GIMSERVICE_RCON_NAMES) ? GIMSERVICE_RCON_NAMES[rcon] : "<unknown>";
}

// Two bytes holding the RCON state truncated to 16 bits, shared by the unsolicited status and the
// query answer.
void GIMSERVICE_StatusRecord(u8* data) {
    GIMDEV_Put16(data, static_cast<u16>(g_gimservice.rcon));
    VBS_Printf(GIMSERVICE_DEBUG, "Response Data: MSB = %u, LSB = %u\n",
               static_cast<unsigned>(data[0]), static_cast<unsigned>(data[1]));
}

// Setting the same meta state does nothing; a change is only logged.
void GIMSERVICE_MetaSet(u32 meta) {
    if (meta == g_gimservice.meta)
        return;
    VBS_Printf(GIMSERVICE_DEBUG, "Changing service meta state: %s to %s\n",
               GIMSERVICE_MetaName(g_gimservice.meta), GIMSERVICE_MetaName(meta));
    g_gimservice.meta = meta;
}

// Repeating the current RCON state sends nothing. When no buffer can be had, the state still
// changes but no unsolicited status goes out.
void GIMSERVICE_RconSet(u32 rcon) {
    if (rcon == g_gimservice.rcon)
        return;
    VBS_Printf(GIMSERVICE_DEBUG, "Changing Service RCON state: %s to %s\n",
               GIMSERVICE_RconName(g_gimservice.rcon), GIMSERVICE_RconName(rcon));
    g_gimservice.rcon = rcon;
    void* buffer = nullptr;
    if (RIF_MsgMAlloc(&buffer) != 0)
        return;
    GIMSERVICE_StatusRecord(static_cast<u8*>(buffer));
    WMD_UnsolicitedStatusSend(GIMSERVICE_STATUS, buffer, GIMSERVICE_STATUS_BYTES);
}

// Events raised by the scheduler callback carry GIMSERVICE_NO_HANDLE and get no answer.
void GIMSERVICE_Answer(u8 handle, u16 status) {
    if (handle == GIMSERVICE_NO_HANDLE)
        return;
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}

// The answer of a start or cancel: good keeps the meta busy with `rcon`, an error makes the
// machine ready again.
void GIMSERVICE_Started(u8 handle, u16 status, u32 rcon) {
    if (status != 0) {
        VBS_Printf(GIMSERVICE_DEBUG, "Sending Error Response to workstation %u\n",
                   static_cast<unsigned>(status));
        GIMSERVICE_Answer(handle, status);
        // The answer goes out before the state returns to ready, so the RCON change to READY
        // follows the error response.
        GIMSERVICE_MetaSet(META_READY);
        GIMSERVICE_RconSet(RCON_READY);
        return;
    }
    VBS_Printf(GIMSERVICE_DEBUG, "Sending Good Response to workstation\n");
    GIMSERVICE_Answer(handle, 0);
    GIMSERVICE_MetaSet(META_BUSY);
    GIMSERVICE_RconSet(rcon);
}

// ---- Actions ------------------------------------------------------------------------------------

void F_ServiceAct_Start(u8 handle, u16 type) {
    // The arguments are passed both as the request's arguments and as the callback's data, so that
    // F_ServiceMoveCallback can release them with the final answer.
    g_gimservice.type = type;
    MDS_Arguments* arguments = nullptr;
    u16 status = MDS_ArgumentsTake(&arguments);
    if (status == 0)
        status = MDS_ArgumentsDefaultsSet(arguments);
    u16 instance = 0;
    if (status == 0)
        status = MDS_MediaInstanceAllocate(&instance);
    if (status == 0) {
        g_gimservice.instance = instance;
        VBS_Printf(GIMSERVICE_DEBUG, "Calling MDS_Service (Instance: %u, Type: %u)\n",
                   static_cast<unsigned>(instance), static_cast<unsigned>(type));
        // The meta state is busy before the scheduler is asked; a refusal sends it back to ready
        // through GIMSERVICE_Started.
        GIMSERVICE_MetaSet(META_BUSY);
        status = g_gimservice_peers.service(arguments, F_ServiceMoveCallback, instance, arguments);
    }
    // The arguments go back with the scheduler's final answer; a refused start gives them back now.
    if (status != 0 && arguments != nullptr)
        MDS_ArgumentsRelease(&arguments);
    GIMSERVICE_Started(handle, status, RCON_BUSY);
}

// Only answers GIM_ERR_SERVICE_BUSY; no state changes.
void F_ServiceAct_Busy(u8 handle, u16) {
    GIMSERVICE_Answer(handle, GIM_ERR_SERVICE_BUSY);
}

// Reached from the busy row on both complete and received, so even a non-final received message
// marks the service complete.
void F_ServiceAct_Complete(u8, u16) {
    GIMSERVICE_MetaSet(META_COMPLETE);
    GIMSERVICE_RconSet(RCON_COMPLETE);
}

void F_ServiceAct_Error(u8, u16) {
    VBS_Printf(GIMSERVICE_DEBUG, "GIMSERVICE: Error State entered (Meta=%s, Event=%d)\n",
               GIMSERVICE_MetaName(g_gimservice.meta), static_cast<int>(g_gimservice.event));
    // The meta state goes back to ready while the RCON state stays ERROR. A later start sets it to
    // BUSY, and an end event sets it to READY.
    GIMSERVICE_MetaSet(META_READY);
    GIMSERVICE_RconSet(RCON_ERROR);
}

void F_ServiceAct_Cancel(u8 handle, u16) {
    // On success the meta state becomes (or stays) busy with RCON CANCELLING, so the scheduler's
    // final answer is handled by the busy row. On refusal the machine goes back to ready.
    GIMSERVICE_Started(handle, g_gimservice_peers.cancel(g_gimservice.instance), RCON_CANCELLING);
}

// The state changes are made before the good answer is sent.
void F_ServiceAct_End(u8 handle, u16) {
    GIMSERVICE_MetaSet(META_READY);
    GIMSERVICE_RconSet(RCON_READY);
    GIMSERVICE_Answer(handle, 0);
}

using GimserviceAction = void (*)(u8 handle, u16 type);

// Rows: meta state; columns: events 0 start, 1 complete, 2 received, 3 error, 4 cancel, 5 end.
// clang-format off
constexpr GimserviceAction GIMSERVICE_TABLE[GIMSERVICE_META_STATES][GIMSERVICE_EVENTS] = {
    {F_ServiceAct_Start, F_ServiceAct_Error,    F_ServiceAct_Error,    F_ServiceAct_Error, F_ServiceAct_Busy,   F_ServiceAct_End},
    {F_ServiceAct_Busy,  F_ServiceAct_Complete, F_ServiceAct_Complete, F_ServiceAct_Error, F_ServiceAct_Cancel, F_ServiceAct_Busy},
    {F_ServiceAct_Busy,  F_ServiceAct_Error,    F_ServiceAct_Error,    F_ServiceAct_Error, F_ServiceAct_Cancel, F_ServiceAct_End},
};
// clang-format on

} // namespace

// The lock is held across the whole action, including the scheduler calls it makes.
void GIMSERVICE_Event(u8 event, u8 handle, u16 type) {
    GIMDEV_Lock(GIMDEV_LOCK_SERVICE);
    // An out-of-range state or event runs no action and answers an internal error, which is
    // dropped when there is no handle.
    if (g_gimservice.meta < GIMSERVICE_META_STATES && event < GIMSERVICE_EVENTS) {
        g_gimservice.event = event;
        GIMSERVICE_TABLE[g_gimservice.meta][event](handle, type);
    } else {
        GIMSERVICE_Answer(handle, GIM_ERR_INTERNAL);
    }
    GIMDEV_Unlock(GIMDEV_LOCK_SERVICE);
}

// Both unexpected state codes and unsupported message types still feed the error event, but they
// are not final and so keep their arguments. After a cancel, the scheduler's error with the
// cancelled code becomes the complete event: busy with CANCELLING moves to COMPLETE.
u16 F_ServiceMoveCallback(MsgRecord* message, void* data) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    u8 event = GIMSERVICE_EV_ERROR;
    bool final = true;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(message, &state);
        if (state == 0) {
            VBS_Printf(GIMSERVICE_DEBUG, "Media Handler Callback: RECEIVED\n");
            event = GIMSERVICE_EV_RECEIVED;
            final = false;
        } else if (state == 1) {
            VBS_Printf(GIMSERVICE_DEBUG, "Media Handler Callback: COMPLETE\n");
            event = GIMSERVICE_EV_COMPLETE;
        } else {
            VBS_Printf(GIMSERVICE_EXPERT, "Invalid response code in F_ServiceMoveCallback() (%u)\n",
                       static_cast<unsigned>(state));
            // The request may still run: its arguments stay with the scheduler.
            final = false;
        }
    } else if (type == MSG_TYPE_ERROR) {
        u16 code = 0;
        MSG_StateGet(message, &code);
        if (ERR_ParamErrorCodeGet(code) == GIMSERVICE_CANCELLED) {
            event = GIMSERVICE_EV_COMPLETE;
        } else {
            VBS_Printf(GIMSERVICE_DEBUG, "Media Handler Callback: ERROR\n");
            event = GIMSERVICE_EV_ERROR;
        }
    } else {
        VBS_Printf(GIMSERVICE_EXPERT, "Unsupported Message Type in F_ServiceMoveCallback() (%u)\n",
                   static_cast<unsigned>(type));
        final = false;
    }
    // The message is released on every path, before the arguments and the event are handled.
    MSG_Release(message);
    // The request's arguments come back with its final answer.
    if (final && data != nullptr) {
        auto* arguments = static_cast<MDS_Arguments*>(data);
        MDS_ArgumentsRelease(&arguments);
    }
    GIMSERVICE_Event(event, GIMSERVICE_NO_HANDLE);
    return 0;
}

// Takes no lock and sends no unsolicited status; type and event keep their values.
void GIMSERVICE_Reset() {
    g_gimservice.instance = 0;
    g_gimservice.meta = META_READY;
    g_gimservice.rcon = RCON_READY;
}

void GIMSERVICE_QueryStatus(u8 handle) {
    GIMDEV_Lock(GIMDEV_LOCK_SERVICE);
    VBS_Printf(GIMSERVICE_DEBUG, "Service current state:\n");
    VBS_Printf(GIMSERVICE_DEBUG, "Meta State: %s\n", GIMSERVICE_MetaName(g_gimservice.meta));
    VBS_Printf(GIMSERVICE_DEBUG, "RCON State: %s\n", GIMSERVICE_RconName(g_gimservice.rcon));
    void* buffer = nullptr;
    const u16 status = RIF_MsgMAlloc(&buffer);
    // The status bytes are filled under the lock so that they describe a single state; the answer
    // itself is sent after unlocking.
    if (status == 0)
        GIMSERVICE_StatusRecord(static_cast<u8*>(buffer));
    GIMDEV_Unlock(GIMDEV_LOCK_SERVICE);
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, buffer, GIMSERVICE_STATUS_BYTES);
}

// A consistent snapshot of the three values, taken under the service lock.
void GIMSERVICE_StateGet(u32* meta, u32* rcon, u16* instance) {
    GIMDEV_Lock(GIMDEV_LOCK_SERVICE);
    *meta = g_gimservice.meta;
    *rcon = g_gimservice.rcon;
    *instance = g_gimservice.instance;
    GIMDEV_Unlock(GIMDEV_LOCK_SERVICE);
}
