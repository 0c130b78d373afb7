// Console output and the raw console-port operations.
//
// Every text travels in a string record of the "MSG s" pool. The monitor
// task prints its own texts at once; other tasks queue them on "MONQUEUE"
// for the output task "SYSTMLOG", which runs only when every working task
// is idle and never while the operator is typing a line. Both writers hold
// "MONISERI" while they write, so lines of different tasks never mix.
//
// A text longer than a record travels in pieces of a record each. Until the
// monitor is up (and in programs that do not start it) texts go straight to
// the console.

#include <cstring>

#include "board/mce/mce.h"
#include "framework/mon/mon.h"
#include "framework/mon/mon_private.h"
#include "framework/msg/msg.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"

namespace {

constexpr u32 MONOUT_TEXT_MAX = MON_TEXT_BYTES - 1;

// A text on its way out, in pieces of at most MONOUT_TEXT_MAX characters:
// a longer text takes several records (or, before the monitor is up,
// several console writes), so nothing is lost and no buffer overruns.
struct MonOutStream {
    MsgString* record;           // the piece being filled, once the monitor is up
    char direct[MON_TEXT_BYTES]; // the piece being filled before that
    u32 length;                  // characters in the piece
    u32 total;                   // characters printed or queued
    bool yield;                  // let equal-priority tasks run after every character
};

// Hands a finished piece on: printed now by the monitor task, queued by any
// other task (waiting for room), queued without waiting from outside a task
// (dropped when there is no room).
void MONOUT_Flush(MonOutStream* out) {
    if (out->length == 0) {
        return;
    }
    if (out->record == nullptr) {
        out->direct[out->length] = '\0';
        MON_ConsoleOut(out->direct);
        out->total += out->length;
        out->length = 0;
        return;
    }
    MsgString* str = out->record;
    str->text[out->length] = '\0';
    const u32 length = out->length;
    out->record = nullptr;
    out->length = 0;

    NU_TASK* task = NU_Current_Task_Pointer();
    if (task == &g_mon.monitor_task) {
        MON_ConsoleOut(str->text);
        MSG_ReleaseString(str);
    } else if (task != nullptr) {
        MSG_StringSend(str, &g_mon.output_queue);
    } else if (MSG_StringSendNoWait(str, &g_mon.output_queue) != 0) {
        MSG_ReleaseString(str);
        return;
    }
    out->total += length;
}

void MONOUT_Put(MonOutStream* out, char ch) {
    if (g_mon.created && out->record == nullptr) {
        MSG_RequestString(&out->record);
    }
    char* text = out->record != nullptr ? out->record->text : out->direct;
    text[out->length++] = ch;
    if (out->length == MONOUT_TEXT_MAX) {
        MONOUT_Flush(out);
    }
    if (out->yield) {
        NU_Relinquish();
    }
}

s32 MONOUT_Char(char ch, void* user) {
    MONOUT_Put(static_cast<MonOutStream*>(user), ch);
    return 0;
}

s32 MONOUT_Format(const char* format, va_list* args, const uword* words) {
    MonOutStream out = {};
    out.yield = g_mon.created;
    if (format != nullptr) {
        UTL_Format(MONOUT_Char, &out, format, args, words);
    }
    MONOUT_Flush(&out);
    return static_cast<s32>(out.total);
}

} // namespace

// ---- Output ----------------------------------------------------------------------------------

s32 MON_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const s32 n = MONOUT_Format(format, &args, nullptr);
    va_end(args);
    return n;
}

s32 MON_Vprintf(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const s32 n = MONOUT_Format(format, &copy, nullptr);
    va_end(copy);
    return n;
}

s32 MON_PrintfArgs(const char* format, const uword* words) {
    return MONOUT_Format(format, nullptr, words);
}

s32 MON_Print(const char* text) {
    MonOutStream out = {};
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        MONOUT_Put(&out, *c);
    }
    MONOUT_Flush(&out);
    return static_cast<s32>(out.total);
}

void MON_ConsoleOut(const char* text) {
    if (text == nullptr) {
        return;
    }
    // The semaphore is taken only by a task, and not while the start-up phase
    // lasts: before the first tick nothing else can be in the middle of a text.
    const bool lock =
        g_mon.created && !NUC_InitPhaseQuery() && NU_Current_Task_Pointer() != nullptr;
    if (lock) {
        NU_Obtain_Semaphore(&g_mon.console, NU_SUSPEND);
    }
    // Through a buffer of the console's size, piece by piece.
    char buffer[MON_TEXT_BYTES];
    for (std::size_t length = strnlen(text, MONOUT_TEXT_MAX); length > 0;
         text += length, length = strnlen(text, MONOUT_TEXT_MAX)) {
        std::memcpy(buffer, text, length);
        buffer[length] = '\0';
        MCE_ConsoleStringPut(buffer);
        if (g_mon.pipe_mirror) {
            MONNT_PipeWrite(buffer, static_cast<u32>(length));
        }
    }
    if (lock) {
        NU_Release_Semaphore(&g_mon.console);
    }
}

void MON_ConsoleCharPut(char c) {
    MCE_ConsoleCharPut(c);
    if (g_mon.pipe_mirror) {
        MONNT_PipeWrite(&c, 1);
    }
}

// ---- Input -----------------------------------------------------------------------------------

s16 MON_ConsoleCharGet() {
    char c = 0;
    if (MCE_ConsoleCharGet(&c) != 0) {
        return -1;
    }
    return static_cast<u8>(c);
}

u16 MON_KeyHit() {
    u32 waiting = 0;
    if (MCE_ConsoleRxCountGet(&waiting) != 0) {
        return 0;
    }
    return static_cast<u16>(waiting > 0xFFFF ? 0xFFFF : waiting);
}

// ---- The output task ("SYSTMLOG") ------------------------------------------------------------

// Prints each queued text once no line is being typed.
void MONOUT_OutputTask(UNSIGNED, VOID*) {
    for (;;) {
        MsgString* str = nullptr;
        if (MSG_StringReceive(&str, &g_mon.output_queue, -1) != 0) {
            continue;
        }
        while (MONTSK_LineInProgress()) {
            NU_Sleep(1);
        }
        MON_ConsoleOut(str->text);
        MSG_ReleaseString(str);
    }
}
