// The workstation's media commands: "Media Load Start", "Media Load End", "Media Unload Start"
// and "Media Unload End" move a piece of media, named by the workstation's media instance, on
// and off the drum through the media scheduler. Each instance in use has a media record with its
// own state machine; every change of state goes to the workstation as unsolicited status 267.

#include <cstring>

#include "framework/err/err.h"
#include "framework/msg/msg.h"
#include "framework/vbs/vbs.h"
#include "media/mdh/mdh.h"
#include "media/mds/mds.h"
#include "workstation/gim/gim_flush.h"
#include "workstation/gim/gim_private.h"
#include "workstation/mic/mic.h"
#include "workstation/mpi/mpi.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd.h"

namespace {

// Trace levels used in this file: state changes, actions and load parameters at debug, odd
// scheduler callbacks at expert, and the failure to allocate an unsolicited message at always.
constexpr VbsMsgId GIMMEDIA_DEBUG = VBS_DEBUG | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMMEDIA_EXPERT = VBS_EXPERT | GIM_SUBSYSTEM_ID;
constexpr VbsMsgId GIMMEDIA_ALWAYS = VBS_ALWAYS | GIM_SUBSYSTEM_ID;

// GIMMEDIA_SOURCE names this file in the fatal error raised by F_UnloadStart. GIMMEDIA_LOAD
// prefixes each load-parameter trace.
constexpr const char* GIMMEDIA_SOURCE = "Src\\GIMmedia";
constexpr const char* GIMMEDIA_LOAD = "Media Load";

// The payload of status 267 is four bytes: the instance as 16 bits, then the new state as 16 bits.
constexpr u16 GIMMEDIA_STATUS = 267;
constexpr u16 GIMMEDIA_STATUS_BYTES = 4;
// At most six instances are tracked at once. A further load or adopted unload fails with
// GIM_ERR_TOO_MANY_INSTANCES.
constexpr u8 GIMMEDIA_RECORDS = 6;
constexpr s32 GIMMEDIA_FREE = -1;

// Media states.
constexpr s32 ST_IDLE = 0;
// States are the rows of GIMMEDIA_TABLE. ST_LOADING and ST_UNLOADING are also set straight from
// the scheduler's "started" state messages, outside the table.
constexpr s32 ST_LOADING = 1;
constexpr s32 ST_LOAD_COMPLETE = 2;
constexpr s32 ST_LOADED = 3;
constexpr s32 ST_UNLOADING = 4;
constexpr s32 ST_UNLOADED = 5;
constexpr s32 ST_ERROR = 6;
constexpr s32 GIMMEDIA_STATES = 7;

// Events.
constexpr s32 EV_LOAD_START = 0;
// Events are the columns of GIMMEDIA_TABLE. Events 0 to 3 come from the workstation's four
// commands, and 4, 5, 7 and 8 from the scheduler's answers. No event is named 6, so that column is
// not applied here.
constexpr s32 EV_LOAD_END = 1;
constexpr s32 EV_UNLOAD_START = 2;
constexpr s32 EV_UNLOAD_END = 3;
constexpr s32 EV_LOAD_COMPLETE = 4;
constexpr s32 EV_LOAD_FAILED = 5;
constexpr s32 EV_UNLOAD_COMPLETE = 7;
constexpr s32 EV_UNLOAD_FAILED = 8;
constexpr s32 GIMMEDIA_EVENTS = 9;

// Entries of the commands' parameter lists.
constexpr u16 ENTRY_INSTANCE = 1;
// These are the ids of the entries in a request's parameter list. GIMMEDIA_ENTRIES pairs each id
// with the name used in parameter errors.
constexpr u16 ENTRY_TYPE = 3;
constexpr u16 ENTRY_PROOF_INDEX = 4;
constexpr u16 ENTRY_MEDIA_INDEX = 5;
constexpr u16 ENTRY_MAINSCAN = 6;
constexpr u16 ENTRY_SUBSCAN = 7;
constexpr u16 ENTRY_THICKNESS = 10;
constexpr u16 ENTRY_BAY = 21;

// Flags of the entries a load names.
constexpr u16 FLAG_INSTANCE = 0x0001;
// GIMMEDIA_LoadArgumentsRead ORs one FLAG_ bit into the flag word for each entry present. The
// media type adds one CLASS_ bit through GIMMEDIA_Class. The result must equal one word of
// GIMMEDIA_FLAG_WORDS exactly.
constexpr u16 FLAG_MEDIA_INDEX = 0x0002;
constexpr u16 FLAG_BAY = 0x0004;
constexpr u16 FLAG_PROOF_INDEX = 0x0008;
constexpr u16 FLAG_MAINSCAN = 0x0010;
constexpr u16 FLAG_SUBSCAN = 0x0020;
constexpr u16 FLAG_THICKNESS = 0x0040;
constexpr u16 FLAG_TYPE = 0x0080;
constexpr u16 CLASS_CARRIER = 0x0100;
constexpr u16 CLASS_RECEIVER = 0x0200;
constexpr u16 CLASS_DONOR = 0x0400;
constexpr u16 CLASS_PLATE = 0x0800;
constexpr u16 CLASS_OTHER = 0x1000;

// The combinations a load may name.
constexpr u16 GIMMEDIA_FLAG_WORDS[] = {0x0005, 0x0181, 0x0189, 0x0281, 0x0289,
                                       0x0481, 0x04F3, 0x0881, 0x08F3, 0x1081};

// There is one record for each media instance the workstation is handling. The command paths and
// the scheduler callbacks change it under GIMDEV_LOCK_MEDIA.
struct GimmediaRecord {
    // in_use is 0 or 1. GIMMEDIA_RecordsInUse adds it up to count records, and those still pending
    // a free are included.
    u8 in_use;
    s32 instance; // -1 when free
    // state is the row of GIMMEDIA_TABLE that the record's next event is looked up in.
    s32 state;
    // arguments are taken from the scheduler's pool by a load or adopted unload. They go back when
    // the record is freed or when the unload completes.
    MDS_Arguments* arguments;
    // A load or unload of the record is with the scheduler: its arguments record is the
    // scheduler's until the request's final answer.
    u8 request_running;
    // Freed while its request ran: the record goes back once the request has ended.
    u8 free_pending;
};

// All records are free after GIMMEDIA_Initialize.
GimmediaRecord g_gimmedia[GIMMEDIA_RECORDS];

// ---- Records ------------------------------------------------------------------------------------

void GIMMEDIA_RecordClear(GimmediaRecord* record) {
    // Clearing does not release arguments. Callers must release them first or hand them on, or the
    // pool entry is lost to this record.
    record->in_use = 0;
    record->instance = GIMMEDIA_FREE;
    record->state = ST_IDLE;
    record->arguments = nullptr;
    record->request_running = 0;
    record->free_pending = 0;
}

// Frees a record: its arguments record goes back to the scheduler's pool first. A record whose
// request still runs is cancelled and goes back when the request has ended.
u16 GIMMEDIA_RecordFree(GimmediaRecord* record) {
    // While the scheduler still holds the request, the record is only marked. MDS_Cancel runs
    // once, on the first free. The record stays in_use, but GIMMEDIA_RecordFind no longer sees it,
    // so a new load of the same instance takes another record. GIMMEDIA_Callback finishes the free
    // on the request's final answer.
    if (record->request_running != 0) {
        if (record->free_pending == 0) {
            record->free_pending = 1;
            MDS_Cancel(static_cast<u16>(record->instance));
        }
        return 0;
    }
    // The record is cleared even when releasing its arguments fails. The release status becomes
    // the result.
    u16 status = 0;
    if (record->arguments != nullptr)
        status = MDS_ArgumentsRelease(&record->arguments);
    GIMMEDIA_RecordClear(record);
    return status;
}

// This is a linear search of the six records. It returns the first live match, skipping records
// waiting to be freed.
GimmediaRecord* GIMMEDIA_RecordFind(s32 instance) {
    for (GimmediaRecord& record : g_gimmedia)
        if (record.in_use != 0 && record.free_pending == 0 && record.instance == instance)
            return &record;
    return nullptr;
}

// A record pending a free is still in_use, so it is never handed out again before its request
// ends.
GimmediaRecord* GIMMEDIA_RecordTake(s32 instance) {
    for (GimmediaRecord& record : g_gimmedia) {
        if (record.in_use == 0) {
            GIMMEDIA_RecordClear(&record);
            record.in_use = 1;
            record.instance = instance;
            return &record;
        }
    }
    return nullptr;
}

// When the state is unchanged, nothing is sent. For example, instance 7 moving to ST_LOADED sends
// status 267 with the words 7 and 3. If allocation fails, the new state is still kept locally, but
// the workstation is not told.
void GIMMEDIA_StateSet(GimmediaRecord* record, s32 state) {
    if (record->state == state)
        return;
    VBS_Printf(GIMMEDIA_DEBUG, "Changing state of media %d from %d to %d\n",
               static_cast<int>(record->instance), static_cast<int>(record->state),
               static_cast<int>(state));
    record->state = state;
    void* buffer = nullptr;
    const u16 status = RIF_MsgMAlloc(&buffer);
    if (status != 0) {
        VBS_Printf(GIMMEDIA_ALWAYS, "Unsolicited message allocation failure in GIMMedia.c!\n");
        ERR_ErrorMonitorPrint(status, "GIMMedia");
        return;
    }
    u8* data = static_cast<u8*>(buffer);
    GIMDEV_Put16(data, static_cast<u16>(record->instance));
    GIMDEV_Put16(data + 2, static_cast<u16>(state));
    WMD_UnsolicitedStatusSend(GIMMEDIA_STATUS, buffer, GIMMEDIA_STATUS_BYTES);
}

// These are declared ahead because F_LoadStart and F_UnloadStart pass them to the scheduler before
// their bodies appear.
u16 GIMMEDIA_LoadCallback(MsgRecord* message, void* data);
u16 GIMMEDIA_UnloadCallback(MsgRecord* message, void* data);

// ---- Actions ------------------------------------------------------------------------------------

u16 F_Invalid(GimmediaRecord*) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_Invalid\n");
    return 0;
}

// The record itself is the callback's data. request_running is set before the state change so that
// a later free defers. On a refusal the record stays idle, and GIMMEDIA_LoadStart clears it.
u16 F_LoadStart(GimmediaRecord* record) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_LoadStart\n");
    const u16 status = MDS_Load(record, GIMMEDIA_LoadCallback, static_cast<u16>(record->instance),
                                record->arguments);
    if (status == 0) {
        record->request_running = 1;
        GIMMEDIA_StateSet(record, ST_LOADING);
    }
    return status;
}

// F_LoadDone handles the scheduler's completion while loading. The record then waits in
// ST_LOAD_COMPLETE for the workstation's Load End.
u16 F_LoadDone(GimmediaRecord* record) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_LoadDone\n");
    GIMMEDIA_StateSet(record, ST_LOAD_COMPLETE);
    return 0;
}

u16 F_LoadEnd(GimmediaRecord* record) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_LoadEnd\n");
    GIMMEDIA_StateSet(record, ST_LOADED);
    return 0;
}

// The arguments are refilled from the drum's media, and the request names the drum's own instance
// rather than the record's. The state is not changed here: it becomes ST_UNLOADING when the
// scheduler reports the unload started. On any failure the record stays ST_LOADED.
u16 F_UnloadStart(GimmediaRecord* record) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_UnloadStart\n");
    if (record->arguments == nullptr)
        ERR_FatalErrorAt(GIM_ERR_INTERNAL, ERR_RESTART_WARM, "GIMMEDIA_CB_UnloadStart",
                         GIMMEDIA_SOURCE, __LINE__);
    if (!MDS_DrumMediaArgumentsGet(record->arguments))
        return GIM_ERR_NO_MEDIA;
    u16 instance = 0;
    u16 status = MDS_DrumMediaInstanceGet(&instance);
    if (status != 0)
        return status;
    status = MDS_Unload(record, GIMMEDIA_UnloadCallback, instance, record->arguments);
    if (status == 0)
        record->request_running = 1;
    return status;
}

// The arguments go back as soon as the unload completes, so a record in ST_UNLOADED owns none
// while it waits for Unload End.
u16 F_UnloadDone(GimmediaRecord* record) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_UnloadDone\n");
    if (record->arguments != nullptr)
        MDS_ArgumentsRelease(&record->arguments);
    GIMMEDIA_StateSet(record, ST_UNLOADED);
    return 0;
}

// By Unload End the request has ended, so the free is immediate rather than deferred.
u16 F_UnloadEnd(GimmediaRecord* record) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_UnloadEnd\n");
    return GIMMEDIA_RecordFree(record);
}

// F_Error is reached by a failure event, or by a scheduler answer the current state does not
// expect. The record leaves ST_ERROR only by Load End or Unload End, through F_ResetState.
u16 F_Error(GimmediaRecord* record) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_Error\n");
    GIMMEDIA_StateSet(record, ST_ERROR);
    return 0;
}

// F_ResetState clears the last media error that GIMMEDIA_Callback stored, then frees the record.
u16 F_ResetState(GimmediaRecord* record) {
    VBS_Printf(GIMMEDIA_DEBUG, "F_ResetState\n");
    g_gim_media_error = {};
    return GIMMEDIA_RecordFree(record);
}

using GimmediaAction = u16 (*)(GimmediaRecord* record);

// Rows: media state; columns: events 0 Load Start .. 8 unload failed.
// clang-format off
constexpr GimmediaAction GIMMEDIA_TABLE[GIMMEDIA_STATES][GIMMEDIA_EVENTS] = {
    {F_LoadStart, F_Invalid,    F_Invalid,     F_Invalid,    F_Error,    F_Error, F_Error, F_Error,      F_Error},
    {F_Invalid,   F_Invalid,    F_Invalid,     F_Invalid,    F_LoadDone, F_Error, F_Error, F_Error,      F_Error},
    {F_Invalid,   F_LoadEnd,    F_Invalid,     F_Invalid,    F_Error,    F_Error, F_Error, F_Error,      F_Error},
    {F_Invalid,   F_Invalid,    F_UnloadStart, F_Invalid,    F_Error,    F_Error, F_Error, F_UnloadDone, F_Error},
    {F_Invalid,   F_Invalid,    F_Invalid,     F_Invalid,    F_Error,    F_Error, F_Error, F_UnloadDone, F_Error},
    {F_Invalid,   F_Invalid,    F_Invalid,     F_UnloadEnd,  F_Error,    F_Error, F_Error, F_Error,      F_Error},
    {F_Invalid,   F_ResetState, F_Invalid,     F_ResetState, F_Error,    F_Error, F_Error, F_Error,      F_Error},
};
// clang-format on

// Applies one event to a record, with the media lock held.
u16 GIMMEDIA_Apply(GimmediaRecord* record, s32 event) {
    // An out-of-range state or event does nothing and returns 0. For example, a record in
    // ST_LOADING (row 1) with EV_LOAD_COMPLETE (column 4) runs F_LoadDone. The action's status
    // goes back to the command that applied the event.
    if (record->state < 0 || record->state >= GIMMEDIA_STATES || event < 0 ||
        event >= GIMMEDIA_EVENTS)
        return 0;
    return GIMMEDIA_TABLE[record->state][event](record);
}

// ---- Scheduler callbacks ------------------------------------------------------------------------

struct GimmediaCallbackTexts {
    // The text fields are printed with "%s", except unknown, which is used as the format for the
    // message type.
    const char* null_message;
    const char* started;
    const char* complete;
    const char* error;
    const char* unknown;
    // started_state is set on a started message. complete_event and failed_event are applied
    // through the table.
    s32 started_state;
    s32 complete_event;
    s32 failed_event;
};

// These are the load's texts. The unload's set below differs only in its wording, its states and
// its events.
constexpr GimmediaCallbackTexts GIMMEDIA_LOAD_TEXTS = {
    "GIMMedia MDS Load callback called with NULL message!\n",
    "MDS Load operation has started\n",
    "Load is complete\n",
    "MDS Load callback called with error message\n",
    "Unknown message type (%.4xh) received in MDS Load callback \n",
    ST_LOADING,
    EV_LOAD_COMPLETE,
    EV_LOAD_FAILED,
};

constexpr GimmediaCallbackTexts GIMMEDIA_UNLOAD_TEXTS = {
    "GIMMedia MDS Unload callback called with NULL message!\n",
    "MDS Unload operation has started\n",
    "Unload is complete\n",
    "MDS Unload callback called with error message\n",
    "Unknown message type (%.4xh)received in MDS Unload callback \n",
    ST_UNLOADING,
    EV_UNLOAD_COMPLETE,
    EV_UNLOAD_FAILED,
};

// GIMMEDIA_LoadStarted lists the scheduler state values the load callback treats as "started": 0,
// 5306, or 5323 to 5325. It is tested before the completion values, and any other state is
// ignored.
bool GIMMEDIA_LoadStarted(u16 state) {
    return state == 0 || state == 5306 || (state >= 5323 && state <= 5325);
}

// GIMMEDIA_UnloadStarted is the unload's counterpart: 0, 5326 to 5328, or 5331.
bool GIMMEDIA_UnloadStarted(u16 state) {
    return state == 0 || (state >= 5326 && state <= 5328) || state == 5331;
}

// A null message returns at once, without taking the lock. Only a completion state or an error
// message is final: it ends the request. The function always returns 0, and it releases the
// message after unlocking.
u16 GIMMEDIA_Callback(MsgRecord* message, GimmediaRecord* record, const GimmediaCallbackTexts& t,
                      bool (*started)(u16)) {
    if (message == nullptr) {
        VBS_Printf(GIMMEDIA_EXPERT, "%s", t.null_message);
        return 0;
    }
    u16 type = 0;
    MSG_TypeGet(message, &type);
    GIMDEV_Lock(GIMDEV_LOCK_MEDIA);
    // final marks the request's last answer, after which a deferred free may be finished.
    bool final = false;
    if (type == MSG_TYPE_STATE) {
        u16 state = 0;
        MSG_StateGet(message, &state);
        if (started(state)) {
            VBS_Printf(GIMMEDIA_DEBUG, "%s", t.started);
            // A record awaiting its free gets no more state changes or status messages.
            if (record->free_pending == 0)
                GIMMEDIA_StateSet(record, t.started_state);
        } else if (state == 1 || state == MDS_SEQUENCE_COMPLETE) {
            VBS_Printf(GIMMEDIA_DEBUG, "%s", t.complete);
            final = true;
            record->request_running = 0;
            if (record->free_pending == 0)
                GIMMEDIA_Apply(record, t.complete_event);
        }
    } else if (type == MSG_TYPE_ERROR) {
        VBS_Printf(GIMMEDIA_DEBUG, "%s", t.error);
        final = true;
        record->request_running = 0;
        if (record->free_pending == 0) {
            // The message's error is kept in g_gim_media_error for F_ResetState to clear later,
            // and its code goes to the error monitor.
            const u16 value = GIMDEV_ErrorFromMessage(message, &g_gim_media_error);
            ERR_ErrorMonitorPrint(value, "GIMMedia");
            GIMMEDIA_Apply(record, t.failed_event);
        }
    } else {
        VBS_Printf(GIMMEDIA_EXPERT, t.unknown, static_cast<unsigned>(type));
    }
    // A record freed while its request ran goes back now that the request has ended.
    if (final && record->free_pending != 0)
        GIMMEDIA_RecordFree(record);
    GIMDEV_Unlock(GIMDEV_LOCK_MEDIA);
    MSG_Release(message);
    return 0;
}

// data is the record that F_LoadStart gave to MDS_Load.
u16 GIMMEDIA_LoadCallback(MsgRecord* message, void* data) {
    return GIMMEDIA_Callback(message, static_cast<GimmediaRecord*>(data), GIMMEDIA_LOAD_TEXTS,
                             GIMMEDIA_LoadStarted);
}

// data is the record that F_UnloadStart gave to MDS_Unload.
u16 GIMMEDIA_UnloadCallback(MsgRecord* message, void* data) {
    return GIMMEDIA_Callback(message, static_cast<GimmediaRecord*>(data), GIMMEDIA_UNLOAD_TEXTS,
                             GIMMEDIA_UnloadStarted);
}

// ---- Requests -----------------------------------------------------------------------------------

struct GimmediaEntry {
    // id is the entry searched for. name is quoted in the parameter error when the entry is bad or
    // missing.
    u16 id;
    const char* name;
};

// clang-format off
constexpr GimmediaEntry GIMMEDIA_ENTRIES[] = {
    {ENTRY_INSTANCE, "VA_MEDIA_INSTANCE_ID"},
    {ENTRY_TYPE, "VA_MEDIA_TYPE"},
    {ENTRY_PROOF_INDEX, "VA_PROOF_INDEX"},
    {ENTRY_MEDIA_INDEX, "VA_MEDIA_INDEX"},
    {ENTRY_MAINSCAN, "VA_MAINSCAN_LENGTH"},
    {ENTRY_SUBSCAN, "VA_SUBSCAN_LENGTH"},
    {ENTRY_THICKNESS, "VA_MEDIA_THICKNESS"},
    {ENTRY_BAY, "VA_CASSETTE_BAY"},
};
// clang-format on

} // namespace

// Reads one entry of a request's parameter list: 0 with *found false when it is absent; 39443
// naming it when it is repeated or its value is not a number of 1 to 4 bytes.
u16 GIM_EntryRead(GimParamList list, u16 id, const char* name, bool* found, u32* value) {
    *found = false;
    // On any error *found stays false. A missing entry is not an error here: callers decide
    // whether it is required.
    const u8* entry = GIM_ParamFind(list, id);
    if (entry == nullptr)
        return 0;
    // An entry takes 3 bytes plus entry[2]. An entry at offset 10 with a 2-byte value ends at 15,
    // and the search for a repeat covers only the bytes from there on.
    const u32 after = static_cast<u32>(entry - list.data) + 3u + entry[2];
    const GimParamList rest = {list.data + after, static_cast<u16>(list.length - after)};
    if (GIM_ParamFind(rest, id) != nullptr || GIM_ParamValueGet(entry, value) != 0)
        return ERR_ParamErrorCreate(GIM_ERR_INVALID_ARGUMENT, name);
    *found = true;
    return 0;
}

namespace {

// The request's list, or 39402 when the handle holds none.
u16 GIMMEDIA_List(u8 handle, GimParamList* list) {
    // Null data counts as an internal error, as a failed fetch does.
    u8* data = nullptr;
    u16 length = 0;
    if (WMD_RequestDataGet(handle, &data, &length) != 0 || data == nullptr)
        return GIM_ERR_INTERNAL;
    *list = {data, length};
    return 0;
}

// The media instance a command names (entry 1, required).
u16 GIMMEDIA_InstanceGet(u8 handle, s32* instance) {
    // *instance is written even on failure, then holding 0. Only the low 16 bits are kept: 0x12345
    // becomes 0x2345.
    GimParamList list{};
    u16 status = GIMMEDIA_List(handle, &list);
    bool found = false;
    u32 value = 0;
    if (status == 0)
        status = GIM_EntryRead(list, ENTRY_INSTANCE, "VA_MEDIA_INSTANCE_ID", &found, &value);
    if (status == 0 && !found)
        status = ERR_ParamErrorCreate(GIM_ERR_MISSING_ARGUMENT, "VA_MEDIA_INSTANCE_ID");
    *instance = static_cast<s32>(value & 0xFFFF);
    return status;
}

// Film, gravure and plate share CLASS_PLATE. Any type not listed falls into CLASS_OTHER.
u16 GIMMEDIA_Class(u32 type) {
    switch (type) {
    case MDS_MEDIA_FILM:
    case MDS_MEDIA_GRAVURE:
    case MDS_MEDIA_PLATE:
        return CLASS_PLATE;
    case MDS_MEDIA_PROOF_RECEIVER:
        return CLASS_RECEIVER;
    case MDS_MEDIA_PROOF_CARRIER:
        return CLASS_CARRIER;
    case MDS_MEDIA_PROOF_DONOR:
        return CLASS_DONOR;
    default:
        return CLASS_OTHER;
    }
}

// Fills the arguments from the request's entries; the flag word tells which it named.
u16 GIMMEDIA_LoadArgumentsRead(GimParamList list, MDS_Arguments* a, s32* instance, u16* flags) {
    // The defaults are set before the entries are read, so a request naming only instance and bay
    // still has every one of these fields set.
    a->bay = 0;
    a->load_method = MDS_LOAD_MANUAL;
    a->unload_method = MDS_UNLOAD_MANUAL;
    a->image_side = 0;
    a->media_stacks = 1;
    a->stack_locations = 0;
    a->punch = 0;
    a->exit = 1;
    a->rotate = 0;
    *flags = 0;
    for (const GimmediaEntry& e : GIMMEDIA_ENTRIES) {
        bool found = false;
        u32 value = 0;
        const u16 status = GIM_EntryRead(list, e.id, e.name, &found, &value);
        if (status != 0)
            return status;
        if (!found)
            continue;
        switch (e.id) {
        case ENTRY_INSTANCE:
            *flags |= FLAG_INSTANCE;
            *instance = static_cast<s32>(value & 0xFFFF);
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Media Instance = %d\n", GIMMEDIA_LOAD,
                       static_cast<int>(*instance));
            break;
        case ENTRY_BAY: {
            *flags |= FLAG_BAY;
            a->bay = static_cast<u8>(value);
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Bay ID = %d\n", GIMMEDIA_LOAD,
                       static_cast<int>(a->bay));
            MDH_BayRecord bay{};
            // If the bay's contents cannot be read, that is not an error: the flag is set and only
            // the bay number is kept.
            if (MDS_BayContentsGet(a->bay, &bay) == 0) {
                MDS_BayMediaApply(bay.media, a);
                if (a->media_stacks == 0) {
                    VBS_Printf(GIMMEDIA_DEBUG,
                               "Bay MediaStacks of 0 is invalid... parameter set to 1\n");
                    a->media_stacks = 1;
                }
            }
            break;
        }
        case ENTRY_TYPE:
            a->media_type = value;
            *flags |= FLAG_TYPE | GIMMEDIA_Class(value);
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Media Type = %d\n", GIMMEDIA_LOAD,
                       static_cast<int>(value));
            break;
        case ENTRY_PROOF_INDEX:
            *flags |= FLAG_PROOF_INDEX;
            // The request's index starts at 1 and is stored from 0, so an index of 3 is kept as 2.
            a->proof_index = static_cast<u8>(value - 1);
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Proof Index = %d\n", GIMMEDIA_LOAD,
                       static_cast<int>(value));
            break;
        case ENTRY_MEDIA_INDEX:
            *flags |= FLAG_MEDIA_INDEX;
            a->media_index = value;
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Media Index = %d\n", GIMMEDIA_LOAD,
                       static_cast<int>(value));
            break;
        case ENTRY_MAINSCAN:
            *flags |= FLAG_MAINSCAN;
            // The micrometres are kept, and whole millimetres are derived by truncation: 210500 um
            // gives 210 mm.
            a->mainscan_um = value;
            a->mainscan_mm = static_cast<u16>(value / 1000);
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Mainscan Length = %lu um\n", GIMMEDIA_LOAD,
                       static_cast<unsigned long>(value));
            break;
        case ENTRY_SUBSCAN:
            *flags |= FLAG_SUBSCAN;
            a->subscan_um = value;
            a->subscan_mm = static_cast<u16>(value / 1000);
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Subscan Length = %lu um\n", GIMMEDIA_LOAD,
                       static_cast<unsigned long>(value));
            break;
        // Thickness is the only entry of the table left for this branch.
        default:
            *flags |= FLAG_THICKNESS;
            a->thickness = value;
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Media Thickness = %lu um\n", GIMMEDIA_LOAD,
                       static_cast<unsigned long>(value));
            break;
        }
    }
    // The flag word must match exactly. Instance 1 plus a plate type gives 0x0001 | 0x0080 |
    // 0x0800 = 0x0881, which is listed. Adding a thickness alone gives 0x08C1, which is not, so
    // that load fails with GIM_ERR_ARGUMENT_COMBINATION.
    for (u16 word : GIMMEDIA_FLAG_WORDS) {
        if (word == *flags) {
            VBS_Printf(GIMMEDIA_DEBUG, "%s: Command Parameter Flags = %.4X\n", GIMMEDIA_LOAD,
                       static_cast<unsigned>(*flags));
            return 0;
        }
    }
    return GIM_ERR_ARGUMENT_COMBINATION;
}

// Proof sizes come in millimetres and are turned back into micrometres: 300 gives 300000. A proof
// load is also always manual, with image side 0.
void GIMMEDIA_Size(MDS_Arguments* a, u16 mainscan_mm, u16 subscan_mm, u16 thickness) {
    a->mainscan_mm = mainscan_mm;
    a->subscan_mm = subscan_mm;
    a->mainscan_um = 1000u * mainscan_mm;
    a->subscan_um = 1000u * subscan_mm;
    a->thickness = thickness;
    a->load_method = MDS_LOAD_MANUAL;
    a->image_side = 0;
}

// Proof media take their sizes from their proof type: a carrier goes straight onto the drum,
// a receiver onto a carrier there and a donor onto a receiver.
u16 GIMMEDIA_ProofSize(MDS_Arguments* a) {
    // Non-proof media keep the sizes the request gave. A receiver needs a carrier on the drum, and
    // a donor needs a receiver, checked before the proof type is read.
    const u32 type = a->media_type;
    if (type != MDS_MEDIA_PROOF_CARRIER && type != MDS_MEDIA_PROOF_RECEIVER &&
        type != MDS_MEDIA_PROOF_DONOR)
        return 0;
    if (type == MDS_MEDIA_PROOF_RECEIVER && MICUTIL_DrumCarrierQuery() == 0)
        return MDS_ERR_NO_CARRIER_OR_RECEIVER;
    if (type == MDS_MEDIA_PROOF_DONOR && MICUTIL_DrumReceiverQuery() == 0)
        return MDS_ERR_NO_CARRIER_OR_RECEIVER;
    MPI_ProofType proof{};
    const u16 status = MPI_ProofInfoGet(a->proof_index, &proof);
    if (status != 0)
        return status;
    if (type == MDS_MEDIA_PROOF_CARRIER)
        GIMMEDIA_Size(a, proof.carrier_mainscan, proof.carrier_subscan, proof.carrier_thickness);
    else if (type == MDS_MEDIA_PROOF_RECEIVER)
        GIMMEDIA_Size(a, proof.receiver_mainscan, proof.receiver_subscan, proof.receiver_thickness);
    else
        GIMMEDIA_Size(a, proof.donor_mainscan, proof.donor_subscan, proof.donor_thickness);
    return 0;
}

// Drops records of media the drum no longer holds, and refuses an instance already on it.
u16 GIMMEDIA_InstanceBookkeeping(s32 instance) {
    // If the drum reports nothing loaded, every loaded record is stale and is freed, and any
    // instance may load. Otherwise, a known record for the instance on the drum is refused, and a
    // known record for another instance is freed to make room.
    u16 on_drum = 0;
    if (MDS_DrumMediaInstanceGet(&on_drum) == MDS_ERR_NOT_LOADED) {
        for (GimmediaRecord& record : g_gimmedia)
            if (record.in_use != 0 && record.free_pending == 0 && record.state == ST_LOADED)
                GIMMEDIA_RecordFree(&record);
        return 0;
    }
    GimmediaRecord* record = GIMMEDIA_RecordFind(instance);
    if (record == nullptr)
        return 0;
    if (on_drum == static_cast<u16>(instance))
        return GIM_ERR_MEDIA_INSTANCE;
    return GIMMEDIA_RecordFree(record);
}

// The request is read and sized outside the media lock. The lock covers only the record
// bookkeeping and the start of the request. On any failure the arguments go back after the lock is
// released.
u16 GIMMEDIA_LoadStart(u8 handle) {
    if (WMD_IsServiceLockout())
        return GIM_ERR_LOCKOUT;
    GimParamList list{};
    u16 status = GIMMEDIA_List(handle, &list);
    if (status != 0)
        return status;
    MDS_Arguments* arguments = nullptr;
    status = MDS_ArgumentsTake(&arguments);
    if (status != 0) {
        if (arguments != nullptr)
            MDS_ArgumentsRelease(&arguments);
        return status;
    }
    s32 instance = 0;
    u16 flags = 0;
    status = GIMMEDIA_LoadArgumentsRead(list, arguments, &instance, &flags);
    if (status == 0)
        status = GIMMEDIA_ProofSize(arguments);
    GIMDEV_Lock(GIMDEV_LOCK_MEDIA);
    if (status == 0)
        status = GIMMEDIA_InstanceBookkeeping(instance);
    GimmediaRecord* record = nullptr;
    if (status == 0) {
        record = GIMMEDIA_RecordTake(instance);
        if (record == nullptr)
            status = GIM_ERR_TOO_MANY_INSTANCES;
    }
    if (status == 0) {
        // From here the record owns the arguments until F_UnloadDone or a free. A fresh record is
        // idle, so EV_LOAD_START always reaches F_LoadStart.
        record->arguments = arguments;
        status = GIMMEDIA_Apply(record, EV_LOAD_START);
        if (status != 0) {
            // The refused load leaves nothing behind: the arguments go back below.
            record->arguments = nullptr;
            GIMMEDIA_RecordClear(record);
        }
    }
    GIMDEV_Unlock(GIMDEV_LOCK_MEDIA);
    if (status != 0)
        MDS_ArgumentsRelease(&arguments);
    return status;
}

// Applies an event to the record of the instance a command names.
u16 GIMMEDIA_InstanceEvent(u8 handle, s32 event) {
    // This serves Load End and Unload End. An instance with no live record, including one awaiting
    // a free, is answered with GIM_ERR_MEDIA_INSTANCE.
    s32 instance = 0;
    u16 status = GIMMEDIA_InstanceGet(handle, &instance);
    if (status != 0)
        return status;
    GIMDEV_Lock(GIMDEV_LOCK_MEDIA);
    GimmediaRecord* record = GIMMEDIA_RecordFind(instance);
    status = record == nullptr ? GIM_ERR_MEDIA_INSTANCE : GIMMEDIA_Apply(record, event);
    GIMDEV_Unlock(GIMDEV_LOCK_MEDIA);
    return status;
}

// A known instance goes straight to the table. An unknown one is accepted only if it is the
// instance now on the drum: a record is then made for it, with the drum's arguments.
u16 GIMMEDIA_UnloadStart(u8 handle) {
    if (WMD_IsServiceLockout())
        return GIM_ERR_LOCKOUT;
    s32 instance = 0;
    u16 status = GIMMEDIA_InstanceGet(handle, &instance);
    if (status != 0)
        return status;
    GIMDEV_Lock(GIMDEV_LOCK_MEDIA);
    GimmediaRecord* record = GIMMEDIA_RecordFind(instance);
    if (record != nullptr) {
        status = GIMMEDIA_Apply(record, EV_UNLOAD_START);
        GIMDEV_Unlock(GIMDEV_LOCK_MEDIA);
        return status;
    }
    // Media GIM does not know of: the drum's own, when the workstation names it.
    u16 on_drum = 0;
    status = MDS_DrumMediaInstanceGet(&on_drum);
    if (status == 0 && on_drum != static_cast<u16>(instance))
        status = GIM_ERR_MEDIA_INSTANCE;
    MDS_Arguments* arguments = nullptr;
    if (status == 0) {
        record = GIMMEDIA_RecordTake(instance);
        if (record == nullptr)
            status = GIM_ERR_TOO_MANY_INSTANCES;
    }
    if (status == 0)
        status = MDS_ArgumentsTake(&arguments);
    // If no media arguments can be read from the drum, the instance is refused, as it is when it
    // differs from the drum's.
    if (status == 0 && !MDS_DrumMediaArgumentsGet(arguments))
        status = GIM_ERR_MEDIA_INSTANCE;
    if (status == 0) {
        record->arguments = arguments;
        // The state is set directly, not through GIMMEDIA_StateSet, so adopting the drum's media
        // sends no status 267.
        record->state = ST_LOADED;
        status = GIMMEDIA_Apply(record, EV_UNLOAD_START);
        // A refused unload keeps the record loaded, as for a known instance.
    } else {
        if (arguments != nullptr)
            MDS_ArgumentsRelease(&arguments);
        if (record != nullptr)
            GIMMEDIA_RecordClear(record);
    }
    GIMDEV_Unlock(GIMDEV_LOCK_MEDIA);
    return status;
}

// Success is answered with an empty response, and any other status with a command error.
void GIMMEDIA_Answer(u8 handle, u16 status) {
    if (status != 0)
        WMD_CommandErrorSend(handle, status);
    else
        WMD_CommandResponseSend(handle, nullptr, 0);
}

} // namespace

// Records are cleared without returning any arguments and without the lock, so this runs before
// any request can be started.
void GIMMEDIA_Initialize() {
    for (GimmediaRecord& record : g_gimmedia)
        GIMMEDIA_RecordClear(&record);
    g_gim_media_error = {};
}

// Records with a running request are cancelled and stay until their callback ends them. The loop
// stops at the first release failure, and that status is returned.
u16 GIMMEDIA_RecordsFree() {
    GIMDEV_Lock(GIMDEV_LOCK_MEDIA);
    u16 status = 0;
    for (GimmediaRecord& record : g_gimmedia) {
        if (record.in_use == 0 || record.free_pending != 0)
            continue;
        status = GIMMEDIA_RecordFree(&record);
        if (status != 0)
            break;
    }
    GIMDEV_Unlock(GIMDEV_LOCK_MEDIA);
    return status;
}

// Each of the four command handlers answers its command with the status of the step it runs.
void GIMMEDIA_CB_LoadStart(u8 handle) {
    GIMMEDIA_Answer(handle, GIMMEDIA_LoadStart(handle));
}

void GIMMEDIA_CB_LoadEnd(u8 handle) {
    GIMMEDIA_Answer(handle, GIMMEDIA_InstanceEvent(handle, EV_LOAD_END));
}

void GIMMEDIA_CB_UnloadStart(u8 handle) {
    GIMMEDIA_Answer(handle, GIMMEDIA_UnloadStart(handle));
}

void GIMMEDIA_CB_UnloadEnd(u8 handle) {
    GIMMEDIA_Answer(handle, GIMMEDIA_InstanceEvent(handle, EV_UNLOAD_END));
}

// Records still waiting for a cancelled request to end are counted as in use.
u8 GIMMEDIA_RecordsInUse() {
    u8 n = 0;
    for (const GimmediaRecord& record : g_gimmedia)
        n = static_cast<u8>(n + record.in_use);
    return n;
}
