// Messaging: records, set-up and access, sending, receiving, releasing,
// pool statistics and dumps.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "board/mce/mce.h"
#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/msg/msg.h"
#include "framework/msg/msg_private.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "host/kernel.h"

namespace {

constexpr const char* MSGAPI_SOURCE = "Src\\MSGAPI";
constexpr u16 MSGAPI_TYPE_SHIFT = 4;
constexpr u16 MSGAPI_TYPE_MASK = 0x00F0;
constexpr u16 MSGAPI_HANDLE_MAX = 99; // values 1..99 are parameterized-error handles

// Every fatal error raised here asks for a warm restart and does not return, so no caller needs a
// path after it; the file's source name goes along with the operation text and the line.
[[noreturn]] void MSGAPI_Fatal(s32 code, const char* operation, u32 line) {
    ERR_FatalErrorAt(code, ERR_RESTART_WARM, operation, MSGAPI_SOURCE, line);
}

// A failed queue service is fatal with the queue's kernel name as its text.
[[noreturn]] void MSGAPI_QueueFatal(STATUS status, NU_QUEUE* queue, u32 line) {
    // Zero-filled and one longer than the kernel's name length, so the fallback name and a
    // full-length kernel name both end in a terminator.
    char name[NU_MAX_NAME + 1] = {};
    // Only the name is wanted; every other information output is passed as null.
    if (NU_Queue_Information(queue, name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr) != NU_SUCCESS) {
        std::strcpy(name, "Unknown");
    }
    MSGAPI_Fatal(status, name, line);
}

// Reads only bits 4 to 7 of the type word: a word of 0x90 gives (0x90 >> 4) & 0xF = 9.
u16 MSGAPI_Type(const MsgRecord* msg) {
    return static_cast<u16>((msg->type >> MSGAPI_TYPE_SHIFT) & 0xF);
}

// Overwrites the whole type word, so any bits outside the type field are cleared. Only the low
// four bits of the type are kept: 0x12 is stored as 0x20. MSG_TypeSet is the variant that keeps
// the other bits.
void MSGAPI_TypeStore(MsgRecord* msg, u16 type) {
    msg->type = static_cast<u16>((type & 0xF) << MSGAPI_TYPE_SHIFT);
}

// A record counts as reserved only when its bits under MSG_IN_USE_MASK equal MSG_IN_USE. Releasing
// clears those bits, so a second release of the same record fails this test.
bool MSGAPI_Reserved(u32 mark) {
    return (mark & MSG_IN_USE_MASK) == MSG_IN_USE;
}

// True when `p` is one of the pool's records (in address order), so that a
// stray pointer is refused before it is read.
template <class R> bool MSGAPI_IsRecord(const void* p, R* const* records, u16 count) {
    // The binary search needs the record table sorted by address. std::less gives a total order
    // even for pointers into unrelated objects, which the built-in < does not promise.
    R* const* end = records + count;
    R* const* at = std::lower_bound(records, end, p, [](R* record, const void* wanted) {
        return std::less<const void*>()(record, wanted);
    });
    // lower_bound gives the first record not below p; p is accepted only if that slot holds
    // exactly p, so a pointer into the middle of a record is refused.
    return at != end && *at == p;
}

// A negative time-out waits without limit, 0 does not wait, and a positive value is passed to the
// kernel unchanged as its tick count.
UNSIGNED MSGAPI_Suspension(s32 timeout) {
    if (timeout < 0)
        return NU_SUSPEND;
    return static_cast<UNSIGNED>(timeout);
}

// One word from a queue: 0, 33505 (empty, not waiting) or 33506 (time-out);
// any other kernel failure is fatal.
u16 MSGAPI_ReceiveWord(NU_QUEUE* queue, s32 timeout, UNSIGNED* word, u32 line) {
    // Each message is one word, so the count of words received is not looked at.
    UNSIGNED actual = 0;
    const STATUS status =
        NU_Receive_From_Queue(queue, word, 1, &actual, MSGAPI_Suspension(timeout));
    if (status == NU_SUCCESS)
        return 0;
    if (status == NU_QUEUE_EMPTY)
        return MSG_ERR_CMD_QUEUE_EMPTY;
    if (status == NU_TIMEOUT)
        return MSG_ERR_CMD_QUEUE_TIMEOUT;
    // MSGAPI_QueueFatal does not return, which is why the function needs no final return.
    MSGAPI_QueueFatal(status, queue, line);
}

void MSGAPI_SendWord(NU_QUEUE* queue, const void* record, UNSIGNED suspend, u32 line) {
    // The record's address is the queue word, so the receiver gets this record and not a copy; a
    // pointer has to fit in an UNSIGNED.
    UNSIGNED word = reinterpret_cast<UNSIGNED>(record);
    const STATUS status = NU_Send_To_Queue(queue, &word, 1, suspend);
    if (status != NU_SUCCESS)
        MSGAPI_QueueFatal(status, queue, line);
}

void MSGAPI_CountOut(u16* free_count, u16* low) {
    // Interrupts are off so the decrement and the low-water update cannot interleave with another
    // task changing the same counters. The low mark keeps the smallest free count seen, which the
    // statistics turn into MaxUsed.
    const u16 level = NUC_InterruptsDisable();
    --*free_count;
    if (*free_count < *low)
        *low = *free_count;
    NUC_InterruptsRestore(level);
}

void MSGAPI_CountIn(u16* free_count) {
    // Only the free count rises; the low mark stays where it was, so it keeps the peak use.
    const u16 level = NUC_InterruptsDisable();
    ++*free_count;
    NUC_InterruptsRestore(level);
}

// Stores `count` typed parameters into a parameter-type word and its values.
void MSGAPI_ParamsStore(u32* types, uword* values, u16 count, const MsgParam* params) {
    // Parameter i's type goes into bits 4i to 4i+3: types 1 and 5 for parameters 0 and 1 give
    // 0x51. The types are ORed in, so the word must be cleared first, as the set-up functions do.
    for (u16 i = 0; i < count; ++i) {
        *types |= static_cast<u32>(params[i].type & 0xF) << (4 * i);
        values[i] = params[i].value;
    }
}

// Makes the record an error message; the category stays as it was.
void MSGAPI_ErrorStore(MsgRecord* msg, u16 code, u16 count, const uword* args) {
    MSGAPI_TypeStore(msg, MSG_TYPE_ERROR);
    msg->body.error.code = code;
    // Reset so that a reused record does not carry an earlier value. Arguments past count keep
    // what the record held before.
    msg->body.error.cleared = 0;
    for (u16 i = 0; i < count; ++i)
        msg->body.error.args[i] = args[i];
}

u16 MSGAPI_ParamGet(const uword* values, u16 index, uword* value, const char* operation, u32 line) {
    // An index out of range stops the firmware rather than returning an error, so 0 is the only
    // result a caller ever sees.
    if (index >= MSG_PARAMS_MAX)
        MSGAPI_Fatal(MSG_ERR_PARAM_INDEX, operation, line);
    *value = values[index];
    return 0;
}

// Dump texts of the message types.
const char* MSGAPI_TypeText(u16 type) {
    // Indexed by the four-bit message type. Entry 10 has no text, so it prints as "invalid", like
    // anything past 12.
    static constexpr const char* TEXTS[] = {
        "command",       // 0
        "state",         // 1
        "abort state",   // 2
        "flush state",   // 3
        "reject state",  // 4
        "suspend error", // 5
        "plate error",   // 6
        "error",         // 7
        "data list",     // 8
        "head",          // 9
        nullptr,         // 10
        "ink key",       // 11
        "suspend reject" // 12
    };
    // The size of the array divided by the size of one entry gives 13 entries, so a type past the
    // table is refused before it is used as an index.
    if (type < sizeof TEXTS / sizeof TEXTS[0] && TEXTS[type] != nullptr)
        return TEXTS[type];
    return "invalid";
}

const char* MSGAPI_ParamTypeText(u32 type) {
    // Indexed by one four-bit slot of a parameter-type word. Type 0 marks an empty slot, and
    // MSG_Dump skips it before asking for its text.
    static constexpr const char* TEXTS[] = {
        nullptr,        // 0
        "P_INTEGER",    // 1
        "P_PFLOAT",     // 2
        "P_POINTER",    // 3
        "P_IDENTIFIER", // 4
        "P_STRING",     // 5
        "P_HEX",        // 6
        "P_ARRAY",      // 7
        "P_ARRFLT",     // 8
        "P_BARRAY",     // 9
        "P_LARRAY",     // 10
        nullptr,        // 11
        nullptr,        // 12
        nullptr,        // 13
        nullptr,        // 14
        "P_ERROR",      // 15
    };
    if (type < sizeof TEXTS / sizeof TEXTS[0] && TEXTS[type] != nullptr)
        return TEXTS[type];
    return "invalid";
}

const char* MSGAPI_CategoryText(u16 category) {
    // Categories 0 and 1, and any above 7, print as "invalid".
    static constexpr const char* TEXTS[] = {
        nullptr,            // 0
        nullptr,            // 1
        "OPR_INTERVENTION", // 2
        "RECOVERABLE",      // 3
        "WARNING",          // 4
        "INFORMATIONAL",    // 5
        "LOG_ONLY",         // 6
        "FATAL",            // 7
    };
    if (category < sizeof TEXTS / sizeof TEXTS[0] && TEXTS[category] != nullptr)
        return TEXTS[category];
    return "invalid";
}

} // namespace

// ---- Records -----------------------------------------------------------------------------------

u16 MSG_Request(MsgRecord** out) {
    void* p = nullptr;
    // With NU_NO_SUSPEND an empty pool returns at once instead of blocking the caller.
    const STATUS status = NU_Allocate_Partition(&g_msg_pools.messages, &p, NU_NO_SUSPEND);
    // Before the fatal error, an empty pool prints the pool statistics and the reserved records,
    // so the failure leaves a list of which command codes still hold messages.
    if (status == NU_NO_PARTITION) {
        MSG_PoolStatsPrint();
        MSGAPI_Fatal(MSG_ERR_NO_MESSAGES, "MSG_Request", __LINE__);
    }
    if (status != NU_SUCCESS)
        MSGAPI_Fatal(status, "MSG_Request", __LINE__);
    auto* msg = static_cast<MsgRecord*>(p);
    // A partition comes back holding whatever its last user left. Only the header is reset here;
    // the body is left to the set-up functions.
    msg->cmd_code = 0;
    msg->type = 0;
    msg->attached = nullptr;
    // Marking the record reserved is what lets MSG_Release accept it later and MSG_ReservedDump
    // list it.
    msg->in_use = MSG_IN_USE;
    MSGAPI_CountOut(&g_msg_pools.msg_free, &g_msg_pools.msg_low);
    MSGTRC_MessageTrace(MSG_ACTION_REQUEST, msg, nullptr);
    *out = msg;
    return 0;
}

u16 MSG_RequestString(MsgString** out) {
    void* p = nullptr;
    const STATUS status = NU_Allocate_Partition(&g_msg_pools.strings, &p, NU_NO_SUSPEND);
    if (status == NU_NO_PARTITION) {
        MSG_PoolStatsPrint();
        MSGAPI_Fatal(MSG_ERR_NO_STRINGS, "MSG_RequestString", __LINE__);
    }
    if (status != NU_SUCCESS)
        MSGAPI_Fatal(status, "MSG_RequestString", __LINE__);
    auto* str = static_cast<MsgString*>(p);
    // Only the in-use mark is set; the text is left as its last user left it.
    str->in_use = MSG_IN_USE;
    MSGAPI_CountOut(&g_msg_pools.str_free, &g_msg_pools.str_low);
    *out = str;
    return 0;
}

u16 MSG_Release(MsgRecord* msg) {
    // The address check comes first, so in_use is read only from a real record. A stray pointer,
    // or a record released twice, is fatal.
    if (!MSGAPI_IsRecord(msg, g_msg_pools.msg_records, MSG_MESSAGES_MAX) ||
        !MSGAPI_Reserved(msg->in_use)) {
        MSGAPI_Fatal(MSG_ERR_NOT_RESERVED, "MSG_Release", __LINE__);
    }
    MSGTRC_MessageTrace(MSG_ACTION_RELEASE, msg, nullptr);
    // Cleared before the partition goes back, so a later release of the same pointer fails the
    // reserved test.
    msg->in_use &= ~MSG_IN_USE_MASK;
    // A head message may own a heap block in attached, and it is freed here before the record can
    // be handed out again; attached is not freed for any other type.
    if (MSGAPI_Type(msg) == MSG_TYPE_HEAD && msg->attached != nullptr) {
        std::free(msg->attached);
        msg->attached = nullptr;
    }
    const STATUS status = NU_Deallocate_Partition(msg);
    if (status != NU_SUCCESS)
        MSGAPI_Fatal(status, "NU_Deallocate_Partition", __LINE__);
    // Counted only after the kernel has taken the partition back.
    MSGAPI_CountIn(&g_msg_pools.msg_free);
    return 0;
}

u16 MSG_ReleaseString(MsgString* str) {
    if (!MSGAPI_IsRecord(str, g_msg_pools.str_records, MSG_STRINGS_MAX) ||
        !MSGAPI_Reserved(str->in_use)) {
        MSGAPI_Fatal(MSG_ERR_NOT_RESERVED, "MSG_ReleaseString", __LINE__);
    }
    // Same order as MSG_Release: clear the mark, return the partition, then count it.
    str->in_use &= ~MSG_IN_USE_MASK;
    const STATUS status = NU_Deallocate_Partition(str);
    if (status != NU_SUCCESS)
        MSGAPI_Fatal(status, "NU_Deallocate_Partition", __LINE__);
    MSGAPI_CountIn(&g_msg_pools.str_free);
    return 0;
}

// ---- Set-up and access -------------------------------------------------------------------------

u16 MSG_CmdSetupValist(MsgRecord* msg, u16 cmd_code, NU_QUEUE* reply_queue, u32, u16 count,
                       const MsgParam* params) {
    // More parameters than the record has slots is fatal rather than cut short. The unnamed u32
    // argument is accepted and not used.
    if (count > MSG_PARAMS_MAX)
        MSGAPI_Fatal(MSG_ERR_ARG_LIST, "MSG_CmdSetup() failed", __LINE__);
    msg->cmd_code = cmd_code;
    MSGAPI_TypeStore(msg, MSG_TYPE_COMMAND);
    msg->body.cmd.reply_queue = reply_queue;
    // Must be zero before MSGAPI_ParamsStore ORs the types in; otherwise a reused record would mix
    // old types with new ones.
    msg->body.cmd.param_types = 0;
    MSGAPI_ParamsStore(&msg->body.cmd.param_types, msg->body.cmd.params, count, params);
    return 0;
}

u16 MSGAPI_StateSetup(MsgRecord* msg, u16 state, u32 argument, u16 count, const MsgParam* params) {
    if (count > MSG_PARAMS_MAX)
        MSGAPI_Fatal(MSG_ERR_ARG_LIST, "MSG_StateSetup() failed", __LINE__);
    // cmd_code is not touched, so the answer keeps whatever code the record already holds;
    // MSG_WaitForResponsesValist matches answers by that code.
    MSGAPI_TypeStore(msg, MSG_TYPE_STATE);
    msg->body.state.state = state;
    msg->body.state.argument = argument;
    msg->body.state.param_types = 0;
    MSGAPI_ParamsStore(&msg->body.state.param_types, msg->body.state.params, count, params);
    return 0;
}

// Same check and store as MSG_ErrorSetupValist; the two differ only in the operation text of the
// fatal error.
u16 MSGAPI_ErrorSetup(MsgRecord* msg, u16 code, u16 count, const uword* args) {
    if (count > MSG_PARAMS_MAX)
        MSGAPI_Fatal(MSG_ERR_ARG_LIST, "MSG_ErrorSetup() failed", __LINE__);
    MSGAPI_ErrorStore(msg, code, count, args);
    return 0;
}

u16 MSG_ErrorSetupValist(MsgRecord* msg, u16 code, u16 count, const uword* args) {
    if (count > MSG_PARAMS_MAX)
        MSGAPI_Fatal(MSG_ERR_ARG_LIST, "MSG_ErrorSetupValist() failed", __LINE__);
    MSGAPI_ErrorStore(msg, code, count, args);
    return 0;
}

u16 MSG_HeadSetup(MsgRecord* msg, u16 length, const void* data) {
    // A head that is too long is refused with an error code, not a fatal error, and the record is
    // left unchanged. With no data, the length is still stored but no bytes are copied.
    if (length > MSG_HEAD_DATA_MAX)
        return MSG_ERR_HEAD_TOO_LONG;
    msg->body.head.length = length;
    if (length > 0 && data != nullptr)
        std::memcpy(msg->body.head.data, data, length);
    MSGAPI_TypeStore(msg, MSG_TYPE_HEAD);
    return 0;
}

u16 MSG_TypeGet(const MsgRecord* msg, u16* type) {
    *type = MSGAPI_Type(msg);
    return 0;
}

// Replaces the type: ORing a type into a word that already holds another
// one would make a third type.
u16 MSG_TypeSet(MsgRecord* msg, u16 type) {
    // Bits outside the type field are kept: word 0x7A with type 9 gives 0x0A | 0x90 = 0x9A.
    msg->type = static_cast<u16>((msg->type & ~MSGAPI_TYPE_MASK) |
                                 ((type << MSGAPI_TYPE_SHIFT) & MSGAPI_TYPE_MASK));
    return 0;
}

u16 MSG_CmdCodeGet(const MsgRecord* msg, u16* cmd_code) {
    *cmd_code = msg->cmd_code;
    return 0;
}

u16 MSG_CmdCodeSet(MsgRecord* msg, u16 cmd_code) {
    msg->cmd_code = cmd_code;
    return 0;
}

u16 MSG_ReplyQueueGet(const MsgRecord* msg, NU_QUEUE** queue) {
    *queue = msg->body.cmd.reply_queue;
    return 0;
}

u16 MSG_CmdParamGet(const MsgRecord* msg, u16 index, uword* value) {
    return MSGAPI_ParamGet(msg->body.cmd.params, index, value, "MSG_CmdParamGet() failed",
                           __LINE__);
}

u16 MSG_StateGet(const MsgRecord* msg, u16* state) {
    // The state code of a state and the code of an error share their place.
    static_assert(offsetof(MsgStateBody, state) == offsetof(MsgErrorBody, code));
    *state = msg->body.state.state;
    return 0;
}

u16 MSG_StateParamGet(const MsgRecord* msg, u16 index, uword* value) {
    return MSGAPI_ParamGet(msg->body.state.params, index, value, "MSG_StateParamGet() failed",
                           __LINE__);
}

u16 MSG_StateParamSet(MsgRecord* msg, u16 index, u16 type, uword value) {
    if (index >= MSG_PARAMS_MAX)
        MSGAPI_Fatal(MSG_ERR_PARAM_INDEX, "MSG_StateParamSet() failed", __LINE__);
    // An index out of range is fatal, as in the getters. The type is ORed into its slot, and only
    // a fresh state set-up clears the word.
    msg->body.state.param_types |= static_cast<u32>(type & 0xF) << (4 * index);
    msg->body.state.params[index] = value;
    return 0;
}

u16 MSG_ErrorParamGet(const MsgRecord* msg, u16 index, uword* value) {
    return MSGAPI_ParamGet(msg->body.error.args, index, value, "MSG_ErrorParamGet() failed",
                           __LINE__);
}

u16 MSG_ErrorArgsCopy(const MsgRecord* msg, uword* destination) {
    // Copies the whole argument array, however many arguments were set. A null record or null
    // destination copies nothing and still returns 0.
    if (msg != nullptr && destination != nullptr)
        std::memcpy(destination, msg->body.error.args, sizeof msg->body.error.args);
    return 0;
}

u16 MSG_ErrorCategoryGet(const MsgRecord* msg, u16* category) {
    *category = msg->body.error.category;
    return 0;
}

u16 MSG_ErrorMessageToError(const MsgRecord* msg) {
    // Turns an error message into an error number. A code from 1 to 99 is already a handle and is
    // returned as it is. A code whose text has format arguments becomes a new parameterized error
    // built from the message's arguments. Any other code is returned plain.
    if (MSGAPI_Type(msg) != MSG_TYPE_ERROR)
        MSGAPI_Fatal(MSG_ERR_PARAM_INDEX, "MSG_ErrorMessageToError() failed", __LINE__);
    const u16 code = msg->body.error.code;
    if (code >= 1 && code <= MSGAPI_HANDLE_MAX)
        return code;
    const char* description = nullptr;
    // If the lookup fails, or the text has no format arguments, the plain code is returned.
    if (ERR_ErrorStringGet(code, &description) == 0 && UTL_FormatArgCount(description) > 0)
        return ERR_ParamErrorCreateArgs(code, msg->body.error.args);
    return code;
}

// ---- Sending -----------------------------------------------------------------------------------

// The record is traced before it goes: once sent it belongs to the receiver,
// which may run and release it before the send returns.
u16 MSG_Send(MsgRecord* msg, NU_QUEUE* queue) {
    MSGTRC_MessageTrace(MSG_ACTION_SEND, msg, queue);
    MSGAPI_SendWord(queue, msg, NU_SUSPEND, __LINE__);
    return 0;
}

u16 MSG_SendNoWait(MsgRecord* msg, NU_QUEUE* queue) {
    MSGTRC_MessageTrace(MSG_ACTION_SEND, msg, queue);
    // Same as MSG_Send, but with no wait; MSGAPI_SendWord treats any failure, a full queue
    // included, as fatal.
    MSGAPI_SendWord(queue, msg, NU_NO_SUSPEND, __LINE__);
    return 0;
}

u16 MSG_StringSend(MsgString* str, NU_QUEUE* queue) {
    // String records are sent without a trace entry.
    MSGAPI_SendWord(queue, str, NU_SUSPEND, __LINE__);
    return 0;
}

u16 MSG_StringSendNoWait(MsgString* str, NU_QUEUE* queue) {
    UNSIGNED word = reinterpret_cast<UNSIGNED>(str);
    // Unlike the other sends, a failure comes back as MSG_ERR_STRING_SEND instead of being fatal,
    // and the string stays with the caller.
    if (NU_Send_To_Queue(queue, &word, 1, NU_NO_SUSPEND) != NU_SUCCESS)
        return MSG_ERR_STRING_SEND;
    return 0;
}

// ---- Receiving ---------------------------------------------------------------------------------

u16 MSG_Receive(MsgRecord** out, NU_QUEUE* queue, u16, s32 timeout) {
    UNSIGNED word = 0;
    const u16 result = MSGAPI_ReceiveWord(queue, timeout, &word, __LINE__);
    if (result != 0)
        return result;
    auto* msg = reinterpret_cast<MsgRecord*>(word);
    MSGTRC_MessageTrace(MSG_ACTION_RECEIVE, msg, queue);
    // Only commands are accepted here. Any other record is released, so the pool does not lose it,
    // and the caller gets MSG_ERR_MSG_TYPE with *out left unchanged.
    if (MSGAPI_Type(msg) != MSG_TYPE_COMMAND) {
        MSG_Release(msg);
        return MSG_ERR_MSG_TYPE;
    }
    *out = msg;
    return 0;
}

u16 MSG_CheckForCmd(MsgRecord** cmd, MsgRecord** answer, NU_QUEUE* queue, u16, s32 timeout) {
    *cmd = nullptr;
    *answer = nullptr;
    // Both outputs were cleared first, so on success the caller knows what arrived by which one is
    // set; on any error both stay null.
    UNSIGNED word = 0;
    const u16 result = MSGAPI_ReceiveWord(queue, timeout, &word, __LINE__);
    if (result != 0)
        return result;
    auto* msg = reinterpret_cast<MsgRecord*>(word);
    const u16 type = MSGAPI_Type(msg);
    if (type == MSG_TYPE_COMMAND) {
        *cmd = msg;
    } else if (type == MSG_TYPE_STATE || type == MSG_TYPE_ERROR) {
        *answer = msg;
    } else {
        MSG_Release(msg);
        return MSG_ERR_MSG_TYPE;
    }
    // The trace entry is made only once the record is accepted; a refused record shows up only
    // through its release.
    MSGTRC_MessageTrace(MSG_ACTION_RECEIVE, msg, queue);
    return 0;
}

u16 MSG_ReceiveAny(MsgRecord** out, NU_QUEUE* queue, u16, s32 timeout) {
    // No type check and no trace: the caller gets whatever record arrived and must release it.
    UNSIGNED word = 0;
    const u16 result = MSGAPI_ReceiveWord(queue, timeout, &word, __LINE__);
    if (result == 0)
        *out = reinterpret_cast<MsgRecord*>(word);
    return result;
}

u16 MSG_StringReceive(MsgString** out, NU_QUEUE* queue, s32 timeout) {
    // Not waiting still gives the sender one tick.
    const UNSIGNED suspend = timeout == 0 ? 1 : MSGAPI_Suspension(timeout);
    UNSIGNED word = 0;
    UNSIGNED actual = 0;
    const STATUS status = NU_Receive_From_Queue(queue, &word, 1, &actual, suspend);
    if (status == NU_SUCCESS) {
        *out = reinterpret_cast<MsgString*>(word);
        return 0;
    }
    // With a time-out of 0, the one-tick wait ends as a time-out and is reported as empty, to
    // match a call that does not wait.
    if (status == NU_TIMEOUT)
        return timeout == 0 ? MSG_ERR_STR_QUEUE_EMPTY : MSG_ERR_STR_QUEUE_TIMEOUT;
    // Any other kernel failure is fatal.
    MSGAPI_QueueFatal(status, queue, __LINE__);
}

// Waits for one answer (state or error) to each listed command code. The
// first error answer decides the result and is the message handed out;
// without one, the answer that completes the list is handed out. On a
// time-out a new error message 33511 is handed out.
u16 MSG_WaitForResponsesValist(MsgRecord** out, NU_QUEUE* queue, s32 timeout, u16 count,
                               const u16* codes) {
    if (count > MSG_PARAMS_MAX)
        return MSG_ERR_ARG_LIST;
    if (count == 0)
        return 0;

    // One bit per listed code: count 3 gives 0b111.
    u16 pending = static_cast<u16>((1u << count) - 1);
    MsgRecord* held = nullptr; // the first error answer
    u16 result = 0;
    s32 remaining = timeout;
    bool timed_out = false;

    while (pending != 0) {
        // The clock is read before each receive so the ticks spent waiting can be taken off the
        // remaining budget.
        const UNSIGNED started = NU_Retrieve_Clock();
        UNSIGNED word = 0;
        // Any non-zero result, whether empty or time-out, ends the wait as a time-out.
        if (MSGAPI_ReceiveWord(queue, remaining, &word, __LINE__) != 0) {
            timed_out = true;
            break;
        }
        auto* msg = reinterpret_cast<MsgRecord*>(word);
        // Only a positive time-out is a budget; 0 and negative values pass the same suspension to
        // every receive.
        if (timeout > 0) {
            // Unsigned subtraction gives the right difference across a clock wrap. With timeout
            // 100, an answer after 30 ticks leaves 70; a later answer that took 70 or more counts
            // as a time-out and is released.
            const auto took = static_cast<s32>(NU_Retrieve_Clock() - started);
            if (took >= remaining) {
                MSG_Release(msg);
                timed_out = true;
                break;
            }
            remaining -= took;
        }

        const u16 type = MSGAPI_Type(msg);
        if (type == MSG_TYPE_STATE || type == MSG_TYPE_ERROR) {
            bool matched = false;
            // One answer clears every pending entry with its code, so a code listed twice is
            // satisfied by a single answer.
            for (u16 i = 0; i < count; ++i) {
                if ((pending & (1u << i)) != 0 && codes[i] == msg->cmd_code) {
                    pending = static_cast<u16>(pending & ~(1u << i));
                    matched = true;
                }
            }
            // Only the first matching error is kept; later errors and all other answers are
            // released below.
            if (matched && type == MSG_TYPE_ERROR && held == nullptr) {
                held = msg;
                result = msg->body.error.code;
            }
        }

        // With no error held, the answer that clears the last bit is handed out. With an error
        // held, the loop ends and the error is handed out instead.
        if (pending == 0 && held == nullptr) {
            MSGTRC_MessageTrace(MSG_ACTION_RECEIVE, msg, queue);
            *out = msg;
            return 0;
        }
        // Records of other types and unmatched answers are released here, so nothing received is
        // lost.
        if (msg != held)
            MSG_Release(msg);
    }

    // The loop ended because every code was answered and an error is held.
    if (!timed_out) {
        *out = held;
        return result;
    }
    // On a time-out, any held error is dropped in favour of a fresh time-out error message.
    if (held != nullptr)
        MSG_Release(held);
    MsgRecord* error = nullptr;
    MSG_Request(&error);
    MSG_ErrorSetup(error, MSG_ERR_RESPONSE_TIMEOUT, 0);
    *out = error;
    return MSG_ERR_RESPONSE_TIMEOUT;
}

// Releases every message waiting in the queue. A message of a type that
// polling refuses has already been released, so the flush goes on past it.
u16 MSG_QueueFlush(NU_QUEUE* queue) {
    for (;;) {
        MsgRecord* cmd = nullptr;
        MsgRecord* answer = nullptr;
        // Polls without waiting; an empty queue or any other non-zero result ends the flush with
        // 0.
        const u16 result = MSG_CheckForCmd(&cmd, &answer, queue, 0, 0);
        if (result == MSG_ERR_MSG_TYPE)
            continue;
        if (result != 0)
            return 0;
        // On success exactly one of the two outputs is set.
        MSG_Release(cmd != nullptr ? cmd : answer);
    }
}

// ---- Statistics and diagnostics
// ------------------------------------------------------------------

u16 MSG_PoolInfoGet(MsgPoolInfo* out) {
    UNSIGNED available = 0;
    UNSIGNED allocated = 0;
    STATUS status =
        NU_Partition_Pool_Information(&g_msg_pools.messages, nullptr, nullptr, nullptr, nullptr,
                                      &available, &allocated, nullptr, nullptr, nullptr);
    if (status != NU_SUCCESS)
        MSGAPI_Fatal(status, "NU_Partition_Pool_Information", __LINE__);
    // A pool's total is its available partitions plus its allocated ones.
    out->msg_total = static_cast<u16>(available + allocated);
    status = NU_Partition_Pool_Information(&g_msg_pools.strings, nullptr, nullptr, nullptr, nullptr,
                                           &available, &allocated, nullptr, nullptr, nullptr);
    if (status != NU_SUCCESS)
        MSGAPI_Fatal(status, "NU_Partition_Pool_Information", __LINE__);
    out->str_total = static_cast<u16>(available + allocated);

    // The four counters are copied with interrupts off, so they form one consistent snapshot.
    const u16 level = NUC_InterruptsDisable();
    out->msg_free = g_msg_pools.msg_free;
    out->msg_low = g_msg_pools.msg_low;
    out->str_free = g_msg_pools.str_free;
    out->str_low = g_msg_pools.str_low;
    NUC_InterruptsRestore(level);
    return 0;
}

void MSG_PoolStatsPrint() {
    MsgPoolInfo info;
    MSG_PoolInfoGet(&info);
    // Interrupts stay off while the lines and the reserved dump print, so reserved marks cannot
    // change partway through. MaxUsed is total minus the low mark: a total of 40 with a low of 12
    // gives 28.
    const u16 level = NUC_InterruptsDisable();
    char line[128];
    UTL_Sprintf(line, "\nMessages Pool Total:  %3u Free:  %3u MaxUsed: %u\n", info.msg_total,
                info.msg_free, info.msg_total - info.msg_low);
    MCE_TextPrint(line);
    UTL_Sprintf(line, "Strings  Pool Total:  %3u Free:  %3u MaxUsed: %u\n\n", info.str_total,
                info.str_free, info.str_total - info.str_low);
    MCE_TextPrint(line);
    MSG_ReservedDump(1);
    NUC_InterruptsRestore(level);
}

void MSG_ReservedDump(u8 direct) {
    // Lists each reserved message by its slot in the pool table. A direct value of 1 prints
    // through MCE_TextPrint and any other value through the monitor.
    for (u16 i = 0; i < MSG_MESSAGES_MAX; ++i) {
        const MsgRecord* msg = g_msg_pools.msg_records[i];
        if (msg == nullptr || !MSGAPI_Reserved(msg->in_use))
            continue;
        char line[64];
        UTL_Sprintf(line, "Reserved Msg[%u].CmdCode = %u\n", i, msg->cmd_code);
        if (direct == 1)
            MCE_TextPrint(line);
        else
            MON_Print(line);
    }
}

void MSG_Dump(const MsgRecord* msg) {
    // The type picks which body fields are printed; other types print only the type and the
    // command code.
    const u16 type = MSGAPI_Type(msg);
    MON_Printf("  Dumping message information:\n");
    MON_Printf("        Message type = %s\n", MSGAPI_TypeText(type));
    MON_Printf("        Message command code: %u\n", msg->cmd_code);
    if (type == MSG_TYPE_COMMAND) {
        MON_Printf("        Parameters:\n");
        for (u16 i = 0; i < MSG_PARAMS_MAX; ++i) {
            const u32 param_type = (msg->body.cmd.param_types >> (4 * i)) & 0xF;
            // A slot of type 0 holds no parameter and is skipped.
            if (param_type == 0)
                continue;
            MON_Printf("            %d is type %s = 0x%lX\n", i, MSGAPI_ParamTypeText(param_type),
                       static_cast<unsigned long>(msg->body.cmd.params[i]));
        }
    } else if (type >= MSG_TYPE_STATE && type <= MSG_TYPE_REJECT) {
        // Types from state to reject share the state body.
        MON_Printf("        Message state = %d\n", msg->body.state.state);
    } else if (type >= MSG_TYPE_SUSPEND_ERROR && type <= MSG_TYPE_ERROR) {
        // Types from suspend error to error share the error body.
        MON_Printf("        Error Category = %s\n", MSGAPI_CategoryText(msg->body.error.category));
        const char* description = nullptr;
        if (ERR_ErrorStringGet(msg->body.error.code, &description) == 0 && description != nullptr)
            MON_Printf("        Error string = %s\n", description);
        MON_Printf("        Error code = %u\n", msg->body.error.code);
    }
}
