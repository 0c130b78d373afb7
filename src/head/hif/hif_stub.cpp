// The head manager's messages, console and verbose output, fatal errors,
// deadlines and queues.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/nuc/nuc.h"
#include "framework/vbs/vbs.h"
#include "head/hif/hif.h"
#include "head/hif/hif_private.h"

// The one shared head interface state, with every field starting at the default given in its
// struct.
HifState g_hif;

namespace {

// Message code groups 42 to 45 all count as this subsystem's own; see HIF_MessageGroupGet.
constexpr u16 HIFSTUB_GROUP_LOW = 42;
constexpr u16 HIFSTUB_GROUP_HIGH = 45;
// Indexed by verbose level; slot 0 is never used, since HIF_VbsPrintf prints nothing for level 0.
constexpr VbsMsgId HIFSTUB_VBS_IDS[] = {0, 0x8018, 0xE018, 0xF018};

} // namespace

// A fresh head message with no attachment, whose command code is this subsystem's id.
MsgRecord* HIF_MessageNew() {
    MsgRecord* message = nullptr;
    MSG_Request(&message); // an empty pool stops the firmware
    message->attached = nullptr;
    message->cmd_code = HIF_SUBSYSTEM_ID;
    MSG_TypeSet(message, MSG_TYPE_HEAD);
    return message;
}

void setup_cmd_message(MsgRecord* message, u16 code, NU_QUEUE* reply_queue, u16 count,
                       const u32* parameters) {
    // Extra parameters are dropped with a warning rather than overrunning the fixed array.
    if (count > MSG_PARAMS_MAX) {
        HIF_VbsPrintf(2, "setup_cmd_message(), too many parameters\n");
        count = MSG_PARAMS_MAX;
    }
    MsgParam params[MSG_PARAMS_MAX] = {};
    for (u16 i = 0; i < count; ++i) {
        params[i] = {P_INTEGER, parameters[i]};
    }
    MSG_CmdSetupValist(message, code, reply_queue, 0, count, params);
}

// With no queue, the message is reported and released here, so the caller must not touch it after
// this call.
void HIF_MessageSend(NU_QUEUE* queue, MsgRecord* message) {
    if (queue != nullptr) {
        MSG_Send(message, queue);
        return;
    }
    HIF_MessageReport(message);
    HIF_MessageRelease(message);
}

// Errors go to the error log as warnings with their argument words; a state message prints a
// success line only for state 1; other types print nothing.
void HIF_MessageReport(const MsgRecord* message) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    if (type == MSG_TYPE_ERROR) {
        uword words[ERR_ARG_WORDS] = {};
        MSG_ErrorArgsCopy(message, words);
        ERR_ErrorReportArgs(message->body.error.code, ERR_CAT_WARNING, words, ERR_ARG_WORDS);
        return;
    }
    u16 state = 0;
    if (type == MSG_TYPE_STATE && MSG_StateGet(message, &state) == 0 && state == 1) {
        HIF_Printf("*** Command %d Success ***\n", static_cast<int>(message->cmd_code));
    }
}

void HIF_MessageRelease(MsgRecord* message) {
    // The attachment is freed with std::free, so it must have come from the C allocator.
    if (message->attached != nullptr) {
        HIF_VbsPrintf(3, "HIFSTUB_free() Calling from %s %i\n", "HIF_MessageRelease", __LINE__);
        std::free(message->attached);
        message->attached = nullptr;
    }
    MSG_Release(message);
}

// The answer's contents replace the caller's record, but the caller's in_use word is kept and its
// attachment cleared, so the record does not share the answer's attachment; the answer itself is
// released.
bool HIF_ResponseWait(MsgRecord* message, NU_QUEUE* queue, u16 code) {
    MsgRecord* answer = nullptr;
    MSG_WaitForResponses(&answer, queue, -1, 1, code);
    const u32 in_use = message->in_use;
    std::memcpy(static_cast<void*>(message), answer, sizeof *message);
    message->in_use = in_use;
    message->attached = nullptr;
    MSG_Release(answer);
    return HIF_MessageErrorGet(message) == 0;
}

u16 HIF_MessageErrorGet(const MsgRecord* message) {
    u16 type = 0;
    MSG_TypeGet(message, &type);
    return type == MSG_TYPE_ERROR ? message->body.error.code : 0;
}

void HIF_Nop() {}

u16 HIF_MessageGroupGet(u16 code) {
    // For example, code 4317 gives group 43, which falls in 42..45 and yields HIF_SUBSYSTEM_ID,
    // while code 1205 yields 12.
    const u16 group = code / 100;
    return group >= HIFSTUB_GROUP_LOW && group <= HIFSTUB_GROUP_HIGH ? HIF_SUBSYSTEM_ID : group;
}

void HIF_FatalError(s32 code, const char* source, u32 line) {
    char text[96];
    // snprintf cuts the location text to fit 96 bytes.
    std::snprintf(text, sizeof text, "File:%s Line:%i", source, static_cast<int>(line));
    ERR_FatalError(code, ERR_RESTART_WARM, text);
}

s32 HIF_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const s32 printed = MON_Vprintf(format, args);
    va_end(args);
    return printed;
}

s32 HIF_VbsPrintf(u16 level, const char* format, ...) {
    // Only levels 1 to 3 print; any other level returns 0.
    if (level == 0 || level > 3) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    const s32 printed = VBS_Vprintf(HIFSTUB_VBS_IDS[level], format, args);
    va_end(args);
    return printed;
}

bool HIF_TimerTake(u32* slot) {
    // The lowest free slot is taken first.
    for (u32 i = 0; i < HIF_TIMERS; ++i) {
        if (!g_hif.timer_taken[i]) {
            g_hif.timer_taken[i] = true;
            *slot = i;
            return true;
        }
    }
    return false;
}

void HIF_TimerStart(u32 slot, UNSIGNED ticks) {
    // For example, starting at clock 100 with 5 ticks gives a deadline of 105.
    g_hif.timer_deadline[slot] = NU_Retrieve_Clock() + ticks;
}

bool HIF_TimerExpired(u32 slot) {
    // Strictly greater, so the deadline 105 counts as expired only from tick 106 on.
    return NU_Retrieve_Clock() > g_hif.timer_deadline[slot];
}

void HIF_QueueCreate(NU_QUEUE* queue, const char* name, UNSIGNED entries) {
    void* area = nullptr;
    // The area holds one word per entry, and the allocation never suspends, so an exhausted pool
    // fails at once and is fatal.
    STATUS status =
        NU_Allocate_Memory(NUC_SystemPoolGet(), &area, entries * sizeof(UNSIGNED), NU_NO_SUSPEND);
    if (status == NU_SUCCESS) {
        status = NU_Create_Queue(queue, name, area, entries, NU_FIXED_SIZE, 1, NU_FIFO);
    }
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}
