// MSG: inter-task messaging (subsystem id 5).
//
// Tasks exchange fixed-size message records taken from the partition pool
// "MSG m" and passed by address through kernel queues of one-word entries.
// Text records from the pool "MSG s" carry console lines to the monitor.
//
// A record belongs to exactly one owner at a time: the requester until it
// sends it, then the receiver, and whoever ends its life releases it.
// Parameters, error argument words, reply queues and callbacks may carry
// pointers, so they are `uword`s.
//
// Time-outs of the receiving functions are in ticks: -1 waits for ever, 0
// does not wait, n waits at most n ticks.
#pragma once

#include <array>

#include "host/kernel.h"
#include "host/types.h"

// ---- Pools ---------------------------------------------------------------------------------

inline constexpr u16 MSG_MESSAGES_MAX = 150; // records in "MSG m"
inline constexpr u16 MSG_STRINGS_MAX = 100;  // text records in "MSG s"
inline constexpr u16 MSG_PARAMS_MAX = 8;     // parameters or argument words of one message
inline constexpr u16 MSG_HEAD_DATA_MAX = 132;
inline constexpr u16 MSG_STRING_TEXT = 180; // bytes of text, NUL included

// In-use mark of a reserved record; only its top four bits are tested.
inline constexpr u32 MSG_IN_USE = 0x10000000;
inline constexpr u32 MSG_IN_USE_MASK = 0xF0000000;

// ---- Message types (bits 4-7 of the type word) -------------------------------------------

inline constexpr u16 MSG_TYPE_COMMAND = 0;
inline constexpr u16 MSG_TYPE_STATE = 1;
inline constexpr u16 MSG_TYPE_ABORT = 2;
inline constexpr u16 MSG_TYPE_FLUSH = 3;
inline constexpr u16 MSG_TYPE_REJECT = 4;
inline constexpr u16 MSG_TYPE_SUSPEND_ERROR = 5;
inline constexpr u16 MSG_TYPE_PLATE_ERROR = 6;
inline constexpr u16 MSG_TYPE_ERROR = 7;
inline constexpr u16 MSG_TYPE_DATA_LIST = 8;
inline constexpr u16 MSG_TYPE_HEAD = 9;
inline constexpr u16 MSG_TYPE_INK_KEY = 11;
inline constexpr u16 MSG_TYPE_SUSPEND_REJECT = 12;

// ---- Parameter types (4 bits per parameter; 0 = empty slot) -------------------------------

inline constexpr u16 P_INTEGER = 1;
inline constexpr u16 P_PFLOAT = 2; // a value in thousandths
inline constexpr u16 P_POINTER = 3;
inline constexpr u16 P_IDENTIFIER = 4;
inline constexpr u16 P_STRING = 5;
inline constexpr u16 P_HEX = 6;
inline constexpr u16 P_ARRAY = 7;
inline constexpr u16 P_ARRFLT = 8;
inline constexpr u16 P_BARRAY = 9;
inline constexpr u16 P_LARRAY = 10;
inline constexpr u16 P_ERROR = 15;

// ---- Error codes of group 5 ----------------------------------------------------------------

inline constexpr u16 MSG_ERR_NOT_RESERVED = 33501;
inline constexpr u16 MSG_ERR_ARG_LIST = 33502;
inline constexpr u16 MSG_ERR_MSG_TYPE = 33503;
inline constexpr u16 MSG_ERR_MSG_GROUP = 33504;
inline constexpr u16 MSG_ERR_CMD_QUEUE_EMPTY = 33505;
inline constexpr u16 MSG_ERR_CMD_QUEUE_TIMEOUT = 33506;
inline constexpr u16 MSG_ERR_STR_QUEUE_EMPTY = 33507;
inline constexpr u16 MSG_ERR_STR_QUEUE_TIMEOUT = 33508;
inline constexpr u16 MSG_ERR_NOT_RELEASED = 33509;
inline constexpr u16 MSG_ERR_NO_MESSAGES = 33510;
inline constexpr u16 MSG_ERR_RESPONSE_TIMEOUT = 33511;
inline constexpr u16 MSG_ERR_HEAD_TOO_LONG = 33512;
inline constexpr u16 MSG_ERR_STRING_SEND = 33513;
inline constexpr u16 MSG_ERR_NO_STRINGS = 33514;
inline constexpr u16 MSG_ERR_PARAM_INDEX = 33515;
inline constexpr u16 MSG_ERR_TRACE_DISABLED = 33516;
inline constexpr u16 MSG_ERR_TRACE_NO_BUFFERS = 33517;
inline constexpr u16 MSG_ERR_INTERNAL = 33518;
inline constexpr u16 MSG_ERR_TRACE_FILTERED = 33519;
inline constexpr u16 MSG_ERR_TRACE_NOT_DISABLED = 33520;
inline constexpr u16 MSG_ERR_TRACE_END = 33521;
inline constexpr u16 MSG_ERR_FILTER_FULL = 33522;
inline constexpr u16 MSG_ERR_FILTER_EXISTS = 33523;
inline constexpr u16 MSG_ERR_FILTER_ABSENT = 33524;

// ---- Records ---------------------------------------------------------------------------------

struct MsgCommandBody {
    NU_QUEUE* reply_queue; // none: no reply queue
    u32 param_types;       // parameter i's type in bits 4i..4i+3
    uword params[MSG_PARAMS_MAX];
};

struct MsgStateBody {
    u16 state;
    u32 argument;
    u32 param_types;
    uword params[MSG_PARAMS_MAX];
};

struct MsgErrorBody {
    u16 code; // error code or parameterized-error handle
    u16 category;
    u32 cleared; // cleared by the set-up
    uword args[MSG_PARAMS_MAX];
};

struct MsgHeadBody {
    u16 length; // at most MSG_HEAD_DATA_MAX
    u8 data[MSG_HEAD_DATA_MAX];
};

struct MsgRecord {
    u32 in_use;   // MSG_IN_USE while reserved
    u16 cmd_code; // the request's code; an answer carries the code it answers
    u16 type;     // message type in bits 4-7, the other bits 0
    union {
        MsgCommandBody cmd;
        MsgStateBody state;
        MsgErrorBody error;
        MsgHeadBody head;
    } body;
    void* attached; // from the C heap; freed when a head message is released
};

struct MsgString {
    u32 in_use;
    char text[MSG_STRING_TEXT];
};
static_assert(sizeof(MsgString) == 184, "text records keep their size");

struct MsgPoolInfo {
    u16 msg_total;
    u16 msg_free;
    u16 msg_low;
    u16 str_total;
    u16 str_free;
    u16 str_low;
};

// One typed parameter of a command or state.
struct MsgParam {
    u16 type;
    uword value;
};

// ---- Initialisation --------------------------------------------------------------------------

void MSG_Initialize();

// ---- Records ---------------------------------------------------------------------------------

u16 MSG_Request(MsgRecord** out);
u16 MSG_RequestString(MsgString** out);
u16 MSG_Release(MsgRecord* msg);
u16 MSG_ReleaseString(MsgString* str);

// ---- Set-up and access -----------------------------------------------------------------------
//
// The variadic set-up functions take their values through the templates
// below: each value becomes one `uword` (integers keep their value, pointers
// and callbacks their address), so a value's C type never has to match a
// type read back from an argument list. `count` says how many of the given
// pairs (or words, or codes) are used; a count above 8, or above what was
// given, is an invalid argument list.

// Stands for a count that does not match the values given.
inline constexpr u16 MSG_COUNT_INVALID = 0xFFFF;

u16 MSG_CmdSetupValist(MsgRecord* msg, u16 cmd_code, NU_QUEUE* reply_queue, u32 unused, u16 count,
                       const MsgParam* params);
// Behind the templates MSG_StateSetup and MSG_ErrorSetup; not called directly.
u16 MSGAPI_StateSetup(MsgRecord* msg, u16 state, u32 argument, u16 count, const MsgParam* params);
u16 MSGAPI_ErrorSetup(MsgRecord* msg, u16 code, u16 count, const uword* args);
u16 MSG_ErrorSetupValist(MsgRecord* msg, u16 code, u16 count, const uword* args);
u16 MSG_HeadSetup(MsgRecord* msg, u16 length, const void* data);

// Turns alternating (type, value) arguments into parameters.
template <class... A> std::array<MsgParam, MSG_PARAMS_MAX> MSGAPI_Params(A... pairs) {
    static_assert(sizeof...(A) % 2 == 0, "parameters come in (type, value) pairs");
    static_assert(sizeof...(A) <= 2 * MSG_PARAMS_MAX, "at most 8 parameters");
    std::array<MsgParam, MSG_PARAMS_MAX> params{};
    std::size_t i = 0;
    [[maybe_unused]] auto put = [&](uword word) {
        if (i % 2 == 0)
            params[i / 2].type = static_cast<u16>(word);
        else
            params[i / 2].value = word;
        ++i;
    };
    (put(uword_of(pairs)), ...);
    return params;
}

constexpr u16 MSGAPI_Count(u16 count, std::size_t given) {
    return count > given && count <= MSG_PARAMS_MAX ? MSG_COUNT_INVALID : count;
}

// MSG_CmdSetup(msg, code, reply queue, 0, count, type, value, type, value ...)
template <class... A>
u16 MSG_CmdSetup(MsgRecord* msg, u16 cmd_code, NU_QUEUE* reply_queue, u32 unused, u16 count,
                 A... pairs) {
    const auto params = MSGAPI_Params(pairs...);
    return MSG_CmdSetupValist(msg, cmd_code, reply_queue, unused,
                              MSGAPI_Count(count, sizeof...(A) / 2), params.data());
}

// MSG_StateSetup(msg, state, argument, count, type, value, type, value ...)
template <class... A>
u16 MSG_StateSetup(MsgRecord* msg, u16 state, u32 argument, u16 count, A... pairs) {
    const auto params = MSGAPI_Params(pairs...);
    return MSGAPI_StateSetup(msg, state, argument, MSGAPI_Count(count, sizeof...(A) / 2),
                             params.data());
}

// MSG_ErrorSetup(msg, code or handle, count, word, word ...)
template <class... A> u16 MSG_ErrorSetup(MsgRecord* msg, u16 code, u16 count, A... args) {
    static_assert(sizeof...(A) <= MSG_PARAMS_MAX, "at most 8 argument words");
    const std::array<uword, MSG_PARAMS_MAX> words{uword_of(args)...};
    return MSGAPI_ErrorSetup(msg, code, MSGAPI_Count(count, sizeof...(A)), words.data());
}

u16 MSG_TypeGet(const MsgRecord* msg, u16* type);
u16 MSG_TypeSet(MsgRecord* msg, u16 type);
u16 MSG_CmdCodeGet(const MsgRecord* msg, u16* cmd_code);
u16 MSG_CmdCodeSet(MsgRecord* msg, u16 cmd_code);
u16 MSG_ReplyQueueGet(const MsgRecord* msg, NU_QUEUE** queue);
u16 MSG_CmdParamGet(const MsgRecord* msg, u16 index, uword* value);
u16 MSG_StateGet(const MsgRecord* msg, u16* state);
u16 MSG_StateParamGet(const MsgRecord* msg, u16 index, uword* value);
u16 MSG_StateParamSet(MsgRecord* msg, u16 index, u16 type, uword value);
u16 MSG_ErrorParamGet(const MsgRecord* msg, u16 index, uword* value);
u16 MSG_ErrorArgsCopy(const MsgRecord* msg, uword* destination /* 8 words */);
u16 MSG_ErrorCategoryGet(const MsgRecord* msg, u16* category);
// The error value of a received error message: its handle, a new handle
// holding its argument words when its code's description takes arguments,
// or its code. The message is not released.
u16 MSG_ErrorMessageToError(const MsgRecord* msg);

// ---- Sending and receiving -------------------------------------------------------------------

u16 MSG_Send(MsgRecord* msg, NU_QUEUE* queue);
u16 MSG_SendNoWait(MsgRecord* msg, NU_QUEUE* queue);
u16 MSG_StringSend(MsgString* str, NU_QUEUE* queue);
u16 MSG_StringSendNoWait(MsgString* str, NU_QUEUE* queue);

u16 MSG_Receive(MsgRecord** out, NU_QUEUE* queue, u16 unused, s32 timeout);
u16 MSG_CheckForCmd(MsgRecord** cmd, MsgRecord** answer, NU_QUEUE* queue, u16 subsystem,
                    s32 timeout);
u16 MSG_ReceiveAny(MsgRecord** out, NU_QUEUE* queue, u16 unused, s32 timeout);
u16 MSG_StringReceive(MsgString** out, NU_QUEUE* queue, s32 timeout);

u16 MSG_WaitForResponsesValist(MsgRecord** out, NU_QUEUE* queue, s32 timeout, u16 count,
                               const u16* codes);
// MSG_WaitForResponses(out, queue, time-out, count, code, code ...)
template <class... C>
u16 MSG_WaitForResponses(MsgRecord** out, NU_QUEUE* queue, s32 timeout, u16 count, C... cmd_codes) {
    static_assert(sizeof...(C) <= MSG_PARAMS_MAX, "at most 8 command codes");
    const std::array<u16, MSG_PARAMS_MAX> codes{static_cast<u16>(uword_of(cmd_codes))...};
    return MSG_WaitForResponsesValist(out, queue, timeout, MSGAPI_Count(count, sizeof...(C)),
                                      codes.data());
}

u16 MSG_QueueFlush(NU_QUEUE* queue);

// ---- Statistics and diagnostics --------------------------------------------------------------

u16 MSG_PoolInfoGet(MsgPoolInfo* out);
void MSG_PoolStatsPrint();
// direct = 1: straight to the process console; 0: through the monitor.
void MSG_ReservedDump(u8 direct);
void MSG_Dump(const MsgRecord* msg);

// ---- Message trace -----------------------------------------------------------------------------

inline constexpr u32 MSG_ACTION_SEND = 1;
inline constexpr u32 MSG_ACTION_RECEIVE = 2;
inline constexpr u32 MSG_ACTION_REQUEST = 3;
inline constexpr u32 MSG_ACTION_RELEASE = 4;

// Trace state word: 0 while tracing is on, else one of these.
inline constexpr u16 MSG_TRACE_ON = 0;
inline constexpr u16 MSG_TRACE_OFF = MSG_ERR_TRACE_DISABLED;
inline constexpr u16 MSG_TRACE_UNAVAILABLE = MSG_ERR_TRACE_NO_BUFFERS;

// Characters of a task or queue name in a trace entry.
inline constexpr u16 MSG_TRACE_NAME = 8;

// Called by every traced messaging operation (queue: none when the action
// has none). Returns 0 when the action was recorded, else why not: the
// trace state word, or 33519 for a filtered command code. A request is
// recorded under command code 0. An unknown action is fatal.
u16 MSGTRC_MessageTrace(u32 action, const MsgRecord* msg, const NU_QUEUE* queue);
// Sets up the trace at the end of MSG_Initialize: tracing starts off.
void MSGTRC_Initialize();

// Switches tracing on (on != 0) or off; 33517 when there is no trace ring.
u16 MSG_TraceEnable(u8 on);
u16 MSG_TraceStateGet();
// Takes the oldest entry out of the ring, only while tracing is off (else
// 33520); 33521 when none is left. Any output may be null; the names get
// a terminator (buffers of MSG_TRACE_NAME + 1).
u16 MSG_TraceEntryGet(u32* time_ms, u16* cmd_code, u16* type, u32* action, char* task, char* queue);
// Command codes left out of the trace: 33522 list full, 33523 already
// listed; 33524 not listed; 33521 no code at that index.
u16 MSG_TraceFilterAdd(u16 cmd_code);
u16 MSG_TraceFilterRemove(u16 cmd_code);
u16 MSG_TraceFilterGet(u16 index, u16* cmd_code);
// Entries of the ring and codes of the filter list (0 and 0 without them).
u16 MSG_TraceSizesGet(u16* trace_records, u16* filter_codes);

// ---- Console -----------------------------------------------------------------------------------

// The "msg" console block.
void MSGMOP_CommandsRegister();
