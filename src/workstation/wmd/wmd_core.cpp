// Workstation link task: command dispatch through the sorted command table, command handles,
// responses, error responses, stream answers, unsolicited status and errors, the system status
// and the message dump.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/msg/msg.h"
#include "framework/sta/sta.h"
#include "framework/vbs/vbs.h"
#include "host/kernel.h"
#include "workstation/rif/rif.h"
#include "workstation/wmd/wmd_private.h"

namespace {

// Verbosity classes joined with the subsystem id. Customer carries the one-line command log,
// service the full dumps, expert the send and handle errors, and debug the dropped-message notes.
constexpr VbsMsgId WMDCORE_CUSTOMER = VBS_CUSTOMER | WMD_SUBSYSTEM_ID;
constexpr VbsMsgId WMDCORE_SERVICE = VBS_SERVICE | WMD_SUBSYSTEM_ID;
constexpr VbsMsgId WMDCORE_EXPERT = VBS_EXPERT | WMD_SUBSYSTEM_ID;
constexpr VbsMsgId WMDCORE_DEBUG = VBS_DEBUG | WMD_SUBSYSTEM_ID;

// This command code is left out of the one-line command log.
constexpr u16 WMDCORE_QUERY_STATUS = 0x0004;
// The unsolicited status code that carries the system status byte.
constexpr u16 WMDCORE_SYSTEM_STATUS_CODE = 1;
// A length byte of 7 means a frame with no data. The dump shows message[0] - 7 data bytes, so 10
// gives 3 bytes. Dispatch expects message[0] + 1 bytes to have been received.
constexpr u8 WMDCORE_LENGTH_EMPTY = 7;
// The length byte of a stream answer. Bytes 0 through 10 are written, which is 11 bytes, one more
// than the length byte as dispatch expects.
constexpr u8 WMDCORE_STREAM_LENGTH = 10;
// Dump kinds for WMD_MessageDump. Any kind other than these two is dumped as unsolicited.
constexpr u8 WMDCORE_DUMP_COMMAND = 1;
constexpr u8 WMDCORE_DUMP_RESPONSE = 2;
constexpr u8 WMDCORE_DUMP_UNSOLICITED = 3;
// Allocation stops one handle short of the array size.
constexpr u8 WMDCORE_HANDLES_USABLE = WMD_COMMAND_HANDLES - 1;
// Seconds of one kernel tick.
constexpr double WMDCORE_TICK_SECONDS = 0.05;

// A handle is valid only if it is in range and in use. Free handles yield null, so freeing twice
// or looking up a stale handle does nothing.
WmdCommandHandle* WMDCORE_HandleFind(u8 handle) {
    if (handle >= WMD_COMMAND_HANDLES || !g_wmd.handles[handle].in_use)
        return nullptr;
    return &g_wmd.handles[handle];
}

// Takes the head of the free list. Free records chain through their sequence field, so the head's
// sequence holds the next free index. After unlinking, that field is overwritten with the
// request's sequence byte. Bytes 6 and 7 form the code big-endian, so 0x01 and 0x23 give 0x0123.
u16 WMDCORE_HandleAllocate(const u8* request, u8* handle) {
    if (g_wmd.handles_in_use >= WMDCORE_HANDLES_USABLE) {
        VBS_Printf(WMDCORE_EXPERT, "*****  WARNING: UNABLE TO ALLOCATE COMMAND HANDLE *****\n");
        return WMD_ERR_NO_HANDLES;
    }
    // Guards the case where the free list has run out before the count cap is reached.
    if (g_wmd.free_head == WMD_HANDLE_END)
        return WMD_ERR_NO_HANDLES;
    const u8 index = g_wmd.free_head;
    WmdCommandHandle& record = g_wmd.handles[index];
    g_wmd.free_head = record.sequence;
    record.in_use = 1;
    record.sequence = request[4];
    record.requester = request[3];
    record.code = static_cast<u16>(request[6] << 8 | request[7]);
    // Only a pointer is kept. Dispatch clears it when the handler returns.
    record.request = const_cast<u8*>(request);
    ++g_wmd.handles_in_use;
    if (g_wmd.handles_in_use > g_wmd.handles_max)
        g_wmd.handles_max = g_wmd.handles_in_use;
    *handle = index;
    return 0;
}

// Clears the record and pushes it onto the free list. Its received length is cleared as well.
// Handles that are unknown or already free are ignored.
void WMDCORE_HandleFree(u8 handle) {
    WmdCommandHandle* record = WMDCORE_HandleFind(handle);
    if (record == nullptr)
        return;
    *record = {};
    record->sequence = g_wmd.free_head;
    g_wmd.free_head = handle;
    g_wmd.request_length[handle] = 0;
    --g_wmd.handles_in_use;
}

// A buffer for an outgoing message; none when the pool stays empty.
u8* WMDCORE_BufferTake() {
    void* buffer = nullptr;
    if (RIF_MsgMAlloc(&buffer) != 0)
        return nullptr;
    return static_cast<u8*>(buffer);
}

void WMDCORE_DataFree(void* data) {
    if (data != nullptr)
        RIF_MsgMFree(data);
}

// Queues an internal message to the link task. A task waits while the queue is full; any
// other context cannot wait, so its message is dropped then.
void WMDCORE_OutgoingMessageHandle(MsgRecord* msg);

// The link task itself never waits for room on its own queue (it would wait for ever): when
// the queue is full, it sends the message at once.
bool WMDCORE_Queue(MsgRecord* msg) {
    const bool link_task = NU_Current_Task_Pointer() == &g_wmd.task;
    if (HOST_CallerKind() == HostCaller::Task && !link_task) {
        MSG_Send(msg, &g_wmd.queue);
        return true;
    }
    // The record pointer travels as one queue word.
    UNSIGNED word = reinterpret_cast<UNSIGNED>(msg);
    if (NU_Send_To_Queue(&g_wmd.queue, &word, 1, NU_NO_SUSPEND) == NU_SUCCESS)
        return true;
    if (link_task) {
        // The message is handled and released right here, so the link task never blocks on its own
        // queue.
        WMDCORE_OutgoingMessageHandle(msg);
        MSG_Release(msg);
        return true;
    }
    MSG_Release(msg);
    return false;
}

// Builds a state message of count parameters, with the second marked as a pointer. The kind is
// also stored as its command code, which WMDCORE_OutgoingMessageHandle switches on. Returns false
// when no record is available or the message is dropped, and callers then free their data.
bool WMDCORE_StateQueue(u16 kind, u16 count, uword p0, uword p1, uword p2, uword p3) {
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0 || msg == nullptr)
        return false;
    MSG_StateSetup(msg, kind, 0, count, P_INTEGER, p0, P_POINTER, p1, P_INTEGER, p2, P_INTEGER, p3);
    MSG_CmdCodeSet(msg, kind);
    return WMDCORE_Queue(msg);
}

// Runs every registered stream handler whose code matches. The last result wins, and no match
// leaves WMD_STREAM_NO_HANDLER. The answer swaps bytes 2 and 3, keeps the sequence and code, and
// carries the result big-endian, so 0x1234 gives answer[8]=0x12 and answer[9]=0x34. The handle is
// freed even if no buffer is obtained.
void WMDCORE_Stream(u8 handle, u8* request) {
    const u16 code = static_cast<u16>(request[6] << 8 | request[7]);
    u16 result = WMD_STREAM_NO_HANDLER;
    for (const WmdStreamEntry& entry : g_wmd.streams) {
        if (entry.used && entry.code == code && entry.handler != nullptr)
            result = entry.handler(request);
    }
    u8* answer = WMDCORE_BufferTake();
    if (answer != nullptr) {
        answer[0] = WMDCORE_STREAM_LENGTH;
        answer[1] = 0;
        answer[2] = request[3];
        answer[3] = request[2];
        answer[4] = request[4];
        answer[5] = RIF_TYPE_STREAM;
        answer[6] = request[6];
        answer[7] = request[7];
        answer[8] = static_cast<u8>(result >> 8);
        answer[9] = static_cast<u8>(result);
        answer[10] = 0;
        const u16 status = WMD_MessageSend(answer);
        if (status != 0)
            VBS_Printf(WMDCORE_EXPERT, "WMD Error %u sending stream response\n",
                       static_cast<unsigned>(status));
    }
    WMDCORE_HandleFree(handle);
}

// ERR_ParamErrorGet may replace the code and fills its argument words before the response is
// built. Requester and sequence come from the handle record, not from the request buffer, so this
// works after dispatch has freed the request. The handle is freed whether or not a buffer is
// obtained.
void WMDCORE_ErrorResponseFrameSend(u8 handle, u16 error) {
    WmdCommandHandle* record = WMDCORE_HandleFind(handle);
    if (record == nullptr)
        return;
    u8* message = WMDCORE_BufferTake();
    if (message != nullptr) {
        uword words[ERR_ARG_WORDS] = {};
        u16 code = error;
        ERR_ParamErrorGet(&code, words);
        RIF_ErrorResponseBuild(message, static_cast<u8>(record->requester), g_wmd.device_address,
                               record->sequence, code, words);
        WMD_MessageDump(message, WMDCORE_DUMP_RESPONSE, handle, 0);
        const u16 status = WMD_MessageSend(message);
        ERR_ErrorMonitorPrint(error, "*** Workstation Command Error");
        if (status != 0)
            VBS_Printf(WMDCORE_EXPERT, "WMD Error %u sending command error response\n",
                       static_cast<unsigned>(status));
    }
    WMDCORE_HandleFree(handle);
}

// When unsolicited messages are off or no workstation is connected, the data buffer is freed and
// nothing is sent. Otherwise the data buffer itself becomes the message.
void WMDCORE_UnsolicitedFrameSend(u16 status_code, void* data, u16 length) {
    if (!g_wmd.unsolicited) {
        VBS_Printf(WMDCORE_DEBUG, "* Unsolicited message was not sent\n");
        WMDCORE_DataFree(data);
        return;
    }
    if (!g_wmd.connected) {
        WMDCORE_DataFree(data);
        return;
    }
    // Without data, a fresh buffer carries a frame with no data.
    u8* message = data != nullptr ? static_cast<u8*>(data) : WMDCORE_BufferTake();
    if (message == nullptr)
        return;
    if (length > RIF_BUFFER_DATA_BYTES)
        length = RIF_BUFFER_DATA_BYTES;
    // The data sits at the start of its own buffer and moves behind the header. The ranges can
    // overlap, hence memmove.
    if (data != nullptr && length > 0)
        std::memmove(message + RIF_BUFFER_HEADER_BYTES, data, length);
    RIF_UnsolicitedHeaderInit(message, WMD_ADDRESS_WORKSTATION, g_wmd.device_address, status_code);
    RIF_MsgDataLengthSet(message, data != nullptr ? length : 0);
    WMD_MessageDump(message, WMDCORE_DUMP_UNSOLICITED, WMD_HANDLE_END, 0);
    const u16 status = WMD_MessageSend(message);
    if (status != 0) {
        const char* subsystem = "???";
        const char* description = "*** Error ***";
        ERR_SubsystemNameGet(status_code, &subsystem);
        ERR_ErrorStringGet(status_code, &description);
        VBS_Printf(WMDCORE_EXPERT, "Error sending unsol. status (%u: %s-%s)\n",
                   static_cast<unsigned>(status_code), subsystem != nullptr ? subsystem : "???",
                   description != nullptr ? description : "*** Error ***");
    }
}

// Copies the error's argument words from the message and lets ERR_ParamErrorGet adjust the code
// and words. A successful send flushes the sensor statistics, while a failed one is logged with
// the error's group and description.
void WMDCORE_UnsolicitedErrorSend(MsgRecord* msg) {
    uword words[ERR_ARG_WORDS] = {};
    MSG_ErrorArgsCopy(msg, words);
    u16 code = msg->body.error.code;
    ERR_ParamErrorGet(&code, words);
    u8* message = WMDCORE_BufferTake();
    if (message == nullptr)
        return;
    RIF_UnsolicitedErrorMsgBuild(message, WMD_ADDRESS_WORKSTATION, g_wmd.device_address, code,
                                 words);
    const u16 status = WMD_MessageSend(message);
    if (status == 0) {
        STA_SensorStatsFlush();
        return;
    }
    ERR_ErrorDetails details = {};
    ERR_ErrorDetailsGet(code, &details);
    VBS_Printf(WMDCORE_EXPERT, "Error sending unsol. error msg: (%u: %s-%s)\n",
               static_cast<unsigned>(code), details.group_name, details.description);
}

// Runs on the link task, called either from WMD_Task or from WMDCORE_Queue when the queue is full.
// State messages carry handle, data, length and clock for responses, and status code, data and
// length for unsolicited status. Error messages carry the code plus parameter 0.
void WMDCORE_OutgoingMessageHandle(MsgRecord* msg) {
    u16 kind = 0;
    MSG_CmdCodeGet(msg, &kind);
    uword p[4] = {};
    switch (kind) {
    case WMD_MSG_SEND_FAILURE:
        MSG_ErrorParamGet(msg, 0, &p[0]);
        VBS_Printf(WMDCORE_DEBUG, "Error %.4d: WMD outgoing message send failure\n",
                   static_cast<int>(msg->body.error.code));
        // Parameter 0 of a send failure is a data buffer, which is freed here.
        WMDCORE_DataFree(reinterpret_cast<void*>(p[0]));
        break;
    case WMD_MSG_UNSOLICITED:
        for (u16 i = 0; i < 3; ++i)
            MSG_StateParamGet(msg, i, &p[i]);
        WMDCORE_UnsolicitedFrameSend(static_cast<u16>(p[0]), reinterpret_cast<void*>(p[1]),
                                     static_cast<u16>(p[2]));
        break;
    case WMD_MSG_RESPONSE:
    case WMD_MSG_RESPONSE_KEEP:
        for (u16 i = 0; i < 4; ++i)
            MSG_StateParamGet(msg, i, &p[i]);
        WMD_ResponseFrameSend(static_cast<u8>(p[0]), reinterpret_cast<void*>(p[1]),
                              static_cast<u16>(p[2]), static_cast<u32>(p[3]),
                              kind == WMD_MSG_RESPONSE);
        break;
    case WMD_MSG_ERROR_RESPONSE:
        MSG_ErrorParamGet(msg, 0, &p[0]);
        WMDCORE_ErrorResponseFrameSend(static_cast<u8>(p[0]), msg->body.error.code);
        break;
    case WMD_MSG_UNSOLICITED_ERROR:
        WMDCORE_UnsolicitedErrorSend(msg);
        break;
    default:
        break;
    }
}

// Prints the data in rows of eight bytes. For example, 11 data bytes give a row at 00h with 8
// bytes and a row at 08h with 3. The widest row is 13 prefix characters plus 24, which fits the
// 40-byte line.
void WMDCORE_DataDump(const u8* message) {
    const u16 length = message[0] > WMDCORE_LENGTH_EMPTY ? message[0] - WMDCORE_LENGTH_EMPTY : 0;
    const u8* data = message + RIF_BUFFER_HEADER_BYTES;
    char line[8 * 3 + 16];
    for (u16 at = 0; at < length; at = static_cast<u16>(at + 8)) {
        int n = std::snprintf(line, sizeof line, " Data [%.2Xh]: ", static_cast<unsigned>(at));
        for (u16 i = at; i < length && i < at + 8; ++i)
            n += std::snprintf(line + n, sizeof line - n, "%.2X ", static_cast<unsigned>(data[i]));
        VBS_Printf(WMDCORE_SERVICE, "%s\n", line);
    }
}

// Every frame restarts the poll timer and marks the link connected. Command parameters 0, 1 and 2
// are the buffer, the receive clock and the received byte count. The request buffer is freed on
// every path once it is known.
void WMDCORE_Dispatch(MsgRecord* msg) {
    WMD_PollTimerRestart();
    WMD_ConnectionStateSet(true);
    uword buffer_word = 0;
    uword clock = 0;
    uword frame_length = 0;
    MSG_CmdParamGet(msg, 0, &buffer_word);
    MSG_CmdParamGet(msg, 1, &clock);
    MSG_CmdParamGet(msg, 2, &frame_length);
    MSG_Release(msg);
    u8* request = reinterpret_cast<u8*>(buffer_word);
    if (request == nullptr)
        return;

    u8 handle = WMD_HANDLE_END;
    // Without a handle, no error response can be addressed, so the frame is only freed.
    if (WMDCORE_HandleAllocate(request, &handle) != 0) {
        VBS_Printf(WMDCORE_EXPERT, "***No CMD_Handles Left!\n");
        RIF_MsgMFree(request);
        return;
    }
    g_wmd.request_length[handle] = static_cast<u16>(frame_length);
    // The length byte must describe exactly the bytes received, so that no handler reads
    // beyond them.
    if (request[0] < WMDCORE_LENGTH_EMPTY || request[0] + 1u != frame_length) {
        VBS_Printf(WMDCORE_EXPERT, "Invalid message length %u (%u bytes received)\n",
                   static_cast<unsigned>(request[0]), static_cast<unsigned>(frame_length));
        // Queued through the handle. The handle is freed when the error response is sent.
        WMD_CommandErrorSend(handle, RIF_ERR_INVALID_PARAMETER);
    } else if (request[5] == RIF_TYPE_STREAM) {
        WMDCORE_Stream(handle, request);
    } else {
        u16 code = 0;
        RIF_MsgCodeGet(request, &code);
        const WmdCommandEntry* entry = WMD_CommandFind(code);
        if (entry == nullptr) {
            VBS_Printf(WMDCORE_EXPERT, "Invalid Command Code: %.4Xh\n",
                       static_cast<unsigned>(code));
            WMD_MessageDump(request, WMDCORE_DUMP_COMMAND, handle, static_cast<u32>(clock));
            WMD_CommandErrorSend(handle, RIF_ERR_INVALID_CODE);
        } else {
            WMD_MessageDump(request, WMDCORE_DUMP_COMMAND, handle, static_cast<u32>(clock));
            // The handler receives only the handle. It reaches the request through WMD_HandleGet
            // or WMD_RequestDataGet during this call.
            if (entry->handler != nullptr)
                entry->handler(handle);
            else
                VBS_Printf(WMDCORE_EXPERT, "  *** NULL Handler detected!\n");
        }
    }
    // The request is valid during the handler's call only.
    if (handle < WMD_COMMAND_HANDLES && g_wmd.handles[handle].request == request)
        g_wmd.handles[handle].request = nullptr;
    RIF_MsgMFree(request);
}

} // namespace

// ---- Task and dispatch ----------------------------------------------------------------------

void WMD_Task(UNSIGNED, VOID*) {
    // Announces startup once, as the task begins.
    WMD_SystemStatusSet(WMD_STATUS_STARTUP);
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        if (MSG_CheckForCmd(&cmd, &answer, &g_wmd.queue, WMD_SUBSYSTEM_ID, -1) != 0)
            continue;
        if (cmd != nullptr) {
            WMD_CommandDispatch(cmd);
        } else if (answer != nullptr) {
            // Answers are the internal outgoing messages. They are sent and then released.
            WMDCORE_OutgoingMessageHandle(answer);
            MSG_Release(answer);
        }
    }
}

void WMD_CommandDispatch(MsgRecord* msg) {
    WMDCORE_Dispatch(msg);
    // The frame is done with (its buffer is back): the server may hand over the next one.
    WMD_RconFrameDone();
}

// ---- Command table and handles ----------------------------------------------------------------

WmdCommandEntry* WMD_CommandFind(u16 code) {
    // Binary search over the table, relying on WMD_CommandRegister keeping it sorted by code. For
    // example, with codes 1, 4 and 9, searching for 9 first compares 4 at index 1, moves low to 2,
    // and finds 9 there.
    s32 low = 0;
    // Signed, so an empty table gives high = -1 and the loop ends without wrapping.
    s32 high = static_cast<s32>(g_wmd.command_count) - 1;
    while (low <= high) {
        const s32 middle = (low + high) / 2;
        WmdCommandEntry& entry = g_wmd.table[middle];
        if (entry.code == code)
            return &entry;
        if (entry.code < code)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

// Registering a code that already exists replaces its name and handler but keeps its verbose flag.
// A new code is inserted in sorted position. A full table reports WMD_ERR_TABLE_FULL.
u16 WMD_CommandRegister(u16 code, const char* name, WMD_CommandHandler handler) {
    WmdCommandEntry* entry = WMD_CommandFind(code);
    if (entry == nullptr) {
        if (g_wmd.command_count >= WMD_COMMAND_ENTRIES) {
            MON_Printf("WMD Error detected, code = %u: Command table FULL!\n",
                       static_cast<unsigned>(WMD_ERR_TABLE_FULL));
            return WMD_ERR_TABLE_FULL;
        }
        u16 at = g_wmd.command_count;
        // Shifts larger codes up one place. For example, inserting 5 into 1, 4, 9 moves 9 to index
        // 3 and leaves at = 2.
        while (at > 0 && g_wmd.table[at - 1].code > code) {
            g_wmd.table[at] = g_wmd.table[at - 1];
            --at;
        }
        // A new entry starts with verbose off. Its placeholder name and handler are overwritten
        // just below.
        g_wmd.table[at] = {code, 0, "", nullptr};
        ++g_wmd.command_count;
        entry = &g_wmd.table[at];
    }
    entry->name = name;
    entry->handler = handler;
    return 0;
}

// Chains every handle into the free list 0, 1, 2, and so on, with the last one ending in
// WMD_HANDLE_END. handles_max is left as it was.
void WMD_HandlesInit() {
    for (u8 i = 0; i < WMD_COMMAND_HANDLES; ++i) {
        g_wmd.handles[i] = {};
        g_wmd.handles[i].sequence = i + 1 < WMD_COMMAND_HANDLES ? i + 1 : WMD_HANDLE_END;
    }
    g_wmd.free_head = 0;
    g_wmd.handles_in_use = 0;
}

// Any out-pointer may be null and is then skipped. The request pointer is null once the handler's
// call has returned.
u16 WMD_HandleGet(u8 handle, u16* requester, u8* sequence, u8** request) {
    const WmdCommandHandle* record = WMDCORE_HandleFind(handle);
    if (record == nullptr)
        return WMD_ERR_INVALID_HANDLE;
    if (requester != nullptr)
        *requester = record->requester;
    if (sequence != nullptr)
        *sequence = record->sequence;
    if (request != nullptr)
        *request = record->request;
    return 0;
}

// The data starts after the header. Its length is the received count minus
// RIF_BUFFER_HEADER_BYTES, or 0 when the count is not larger. This works only during the handler's
// call, while the request is still set.
u16 WMD_RequestDataGet(u8 handle, u8** data, u16* data_length) {
    const WmdCommandHandle* record = WMDCORE_HandleFind(handle);
    if (record == nullptr || record->request == nullptr)
        return WMD_ERR_INVALID_HANDLE;
    *data = record->request + RIF_BUFFER_HEADER_BYTES;
    const u16 received = g_wmd.request_length[handle];
    *data_length = received > RIF_BUFFER_HEADER_BYTES ? received - RIF_BUFFER_HEADER_BYTES : 0;
    return 0;
}

// ---- Answers and unsolicited messages
// ------------------------------------------------------------

u16 WMD_CommandResponseSend(u8 handle, void* data, u16 length) {
    // The answer is queued, and ownership of the data passes with it. If queuing fails, the data
    // is freed here.
    if (!WMDCORE_StateQueue(WMD_MSG_RESPONSE, 4, handle, reinterpret_cast<uword>(data),
                            data != nullptr ? length : 0, NU_Retrieve_Clock())) {
        WMDCORE_DataFree(data);
        return WMD_ERR_INTERNAL;
    }
    return 0;
}

// Queues an error message whose one parameter is the handle. The third argument is ignored.
u16 WMD_CommandErrorSend(u8 handle, u16 error, u32) {
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0 || msg == nullptr)
        return WMD_ERR_INTERNAL;
    MSG_ErrorSetup(msg, error, 1, handle);
    MSG_CmdCodeSet(msg, WMD_MSG_ERROR_RESPONSE);
    return WMDCORE_Queue(msg) ? 0 : WMD_ERR_INTERNAL;
}

u16 WMD_ErrorQueryResponseSend(u8 handle, u16, void* data, u16 length) {
    // Runs on the link task (the prompt error query): sent at once.
    const u16 status = WMD_ResponseFrameSend(handle, data, length, NU_Retrieve_Clock(), true);
    if (status != 0)
        VBS_Printf(WMDCORE_EXPERT, "WMD Error %u sending error query response\n",
                   static_cast<unsigned>(status));
    return status;
}

// Ownership of the data passes to the queued message. If it cannot be queued, the data is freed
// here.
void WMD_UnsolicitedStatusSend(u16 status, void* data, u16 length) {
    if (!WMDCORE_StateQueue(WMD_MSG_UNSOLICITED, 3, status, reinterpret_cast<uword>(data),
                            data != nullptr ? length : 0, 0))
        WMDCORE_DataFree(data);
}

void WMD_UnsolicitedStatusHook(u16 code, void* buffer, u16 length) {
    // The statistics service formats its report in the buffer's data area, after the RCON
    // header; the status sent is its data only, which the link copies from the buffer's start.
    u8* message = static_cast<u8*>(buffer);
    // The ranges overlap, hence memmove.
    std::memmove(message, message + RIF_BUFFER_HEADER_BYTES, length);
    WMD_UnsolicitedStatusSend(code, buffer, length);
}

void WMD_ErrorRaise(u16 error) {
    ERR_ErrorReport(error, ERR_CAT_REGISTERED);
}

void WMD_UnsolicitedErrorHook(u16 code, u16, const uword* words) {
    // Checked here as well, before a message record is taken, so that nothing is queued while
    // unsolicited messages are off. The second argument is ignored.
    if (!g_wmd.unsolicited) {
        VBS_Printf(WMDCORE_DEBUG, "* Unsolicited error message was not sent %u\n",
                   static_cast<unsigned>(code));
        return;
    }
    MsgRecord* msg = nullptr;
    if (MSG_Request(&msg) != 0 || msg == nullptr)
        return;
    MSG_ErrorSetupValist(msg, code, ERR_ARG_WORDS, words);
    MSG_CmdCodeSet(msg, WMD_MSG_UNSOLICITED_ERROR);
    WMDCORE_Queue(msg);
}

// An unknown handle frees the data. A disconnected link triggers a poll before sending. The frame
// is built with error code 0 and no words. free_handle decides whether the handle survives for
// further answers.
u16 WMD_ResponseFrameSend(u8 handle, void* data, u16 length, u32 clock, bool free_handle) {
    WmdCommandHandle* record = WMDCORE_HandleFind(handle);
    if (record == nullptr) {
        WMDCORE_DataFree(data);
        return WMD_ERR_INVALID_HANDLE;
    }
    (void)clock;
    if (!g_wmd.connected)
        WMD_PollTrigger(true);
    // The message is built in the data's own buffer (the data moves behind the header), so an
    // answer never waits for a second buffer while others hold the pool.
    u8* message = data != nullptr ? static_cast<u8*>(data) : WMDCORE_BufferTake();
    u16 status = WMD_ERR_INTERNAL;
    if (message != nullptr) {
        if (length > RIF_BUFFER_DATA_BYTES)
            length = RIF_BUFFER_DATA_BYTES;
        if (data != nullptr && length > 0)
            std::memmove(message + RIF_BUFFER_HEADER_BYTES, data, length);
        RIF_ErrorResponseBuild(message, static_cast<u8>(record->requester), g_wmd.device_address,
                               record->sequence, 0, nullptr);
        RIF_MsgDataLengthSet(message, data != nullptr ? length : 0);
        WMD_MessageDump(message, WMDCORE_DUMP_RESPONSE, handle, 0);
        status = WMD_MessageSend(message);
        if (status != 0)
            VBS_Printf(WMDCORE_EXPERT, "WMD Error %u sending command response\n",
                       static_cast<unsigned>(status));
    }
    if (free_handle)
        WMDCORE_HandleFree(handle);
    return status;
}

// The buffer is freed whatever the send returns, so callers must not use it afterwards.
u16 WMD_MessageSend(u8* message) {
    const u16 status = WMD_RconFrameSend(message);
    RIF_MsgMFree(message);
    return status;
}

void WMD_MessageDump(const u8* message, u8 kind, u8 handle, u32 received) {
    const u16 code = static_cast<u16>(message[6] << 8 | message[7]);
    // With the master switch off, only commands other than the status query are logged, as one
    // customer line each.
    if (!g_wmd.dump_general) {
        if (kind != WMDCORE_DUMP_COMMAND || code == WMDCORE_QUERY_STATUS)
            return;
        const WmdCommandEntry* entry = WMD_CommandFind(code);
        VBS_Printf(WMDCORE_CUSTOMER, "Workstation Command: h=%.2X %.2X%.2Xh '%s'",
                   static_cast<unsigned>(handle), static_cast<unsigned>(message[6]),
                   static_cast<unsigned>(message[7]),
                   entry != nullptr && entry->name != nullptr ? entry->name : "Unknown");
        return;
    }
    const double now = NU_Retrieve_Clock() * WMDCORE_TICK_SECONDS;
    char t[32];
    char line[160];
    if (kind == WMDCORE_DUMP_COMMAND) {
        const WmdCommandEntry* entry = WMD_CommandFind(code);
        // With the master switch on, commands with unknown codes are always dumped. Known commands
        // are dumped only if both the command switch and their verbose flag are set.
        if (entry != nullptr && !(g_wmd.dump_command && entry->verbose))
            return;
        // Shows the current time and the time since reception. For example, now = 10.0 s and
        // received = 190 ticks (9.5 s) print "10.000(0.500)".
        std::snprintf(t, sizeof t, "%6.3f(%.3f)", now, now - received * WMDCORE_TICK_SECONDS);
        std::snprintf(line, sizeof line, "CMD:  t=%s L=%.2X S=%.2X Code:%.2X%.2X h=%.2x '%s'", t,
                      message[0], message[3], message[6], message[7], handle,
                      entry != nullptr ? entry->name : "Unknown");
    } else if (kind == WMDCORE_DUMP_RESPONSE) {
        // The command is found through the handle's stored code. Both callers dump before freeing
        // the handle.
        const WmdCommandHandle* record = WMDCORE_HandleFind(handle);
        const WmdCommandEntry* entry = record != nullptr ? WMD_CommandFind(record->code) : nullptr;
        if (!g_wmd.dump_response || entry == nullptr || !entry->verbose)
            return;
        std::snprintf(t, sizeof t, "%6.3f(%.3f)", now, now - received * WMDCORE_TICK_SECONDS);
        std::snprintf(
            line, sizeof line, "RESP: t=%s L=%.2X S=%.2X Dst=%.2X Src=%.2X h=%.2X Code:%.2X%.2X", t,
            message[0], message[3], message[2], message[3], handle, message[6], message[7]);
    } else {
        if (!g_wmd.dump_unsolicited)
            return;
        std::snprintf(t, sizeof t, "%6.3f", now);
        std::snprintf(line, sizeof line, "URSP: t=%s L=%.2X Dst:%.2X Src:%.2X Code:%.2X%.2X", t,
                      message[0], message[2], message[3], message[6], message[7]);
    }
    VBS_Printf(WMDCORE_SERVICE, "%s\n", line);
    WMDCORE_DataDump(message);
}

// ---- System status and protocol
// ------------------------------------------------------------------

u16 WMD_SystemStatusSet(u32 status) {
    // The status is stored first. If a buffer is available, it is also sent as a one-byte
    // unsolicited status, which reaches the workstation only while unsolicited messages are
    // enabled and it is connected.
    g_wmd.system_status = status;
    void* data = nullptr;
    if (RIF_MsgMAlloc(&data) == 0) {
        static_cast<u8*>(data)[0] = static_cast<u8>(status);
        WMD_UnsolicitedStatusSend(WMDCORE_SYSTEM_STATUS_CODE, data, 1);
    }
    // Entering the suspended status flushes the sensor statistics.
    if (status == WMD_STATUS_SUSPENDED)
        STA_SensorStatsFlush();
    return 0;
}

u16 WMD_SystemStatusGet(u32* status) {
    *status = g_wmd.system_status;
    return 0;
}

bool WMD_IsServiceLockout() {
    return g_wmd.system_status == WMD_STATUS_LOCKOUT;
}

u16 WMD_ProtocolVersionAtLeast(s16 version, bool* at_least) {
    *at_least = g_wmd.protocol >= 0 && g_wmd.protocol >= version;
    return 0;
}

const char* WMD_StatusName(u32 status) {
    static constexpr const char* names[] = {"Undefined", "Ready",     "Initializing", "Startup",
                                            "Active",    "Suspended", "Warning",      "Lockout"};
    // Statuses 0 through 7 index the names. Any other value is named "Error" only if it equals
    // WMD_STATUS_ERROR, and "**Invalid**" otherwise.
    if (status < sizeof names / sizeof names[0])
        return names[status];
    return status == WMD_STATUS_ERROR ? "Error" : "**Invalid**";
}
