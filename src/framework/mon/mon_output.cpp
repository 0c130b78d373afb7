// Console output and the raw console-port operations.
//
// Every text travels in a string record of the "MSG s" pool. The monitor
// task prints its own texts at once; other tasks queue them on "MONQUEUE"
// for the output task "SYSTMLOG", which runs only when every working task
// is idle. While the operator is typing a line, and while that line runs,
// the output task keeps taking texts off the queue and holds them in a
// buffer of its own: the display does not break into the line, and no
// printing task ever waits for the operator. They come out once the line has
// run or was dropped (after a dropped line, on a line of their own). Both
// writers hold "MONISERI" while they write, so lines of different tasks never
// mix.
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

namespace {

// Output held back while a line is typed or run: about a screenful. More
// than that comes out at once.
constexpr u32 MONOUT_HELD_BYTES = 2048;

char g_held[MONOUT_HELD_BYTES];
u32 g_held_length;

// Prints what is held.
void MONOUT_HeldPrint() {
    if (g_held_length == 0) {
        return;
    }
    g_held[g_held_length] = '\0';
    g_held_length = 0;
    MON_ConsoleOut(g_held);
}

// Holds a text back from the line being typed or run. When the text does
// not fit, what is held comes out at once. Under a line being typed it comes
// out on the lines below the typed text, and the prompt and the typed text
// are shown again under it, so nothing is lost and the operator goes on
// typing where the line was left.
void MONOUT_Hold(const char* text) {
    const u32 length = static_cast<u32>(std::strlen(text));
    if (g_held_length + length < MONOUT_HELD_BYTES) {
        std::memcpy(g_held + g_held_length, text, length);
        g_held_length += length;
        return;
    }
    const bool typing = MONTSK_LineTyping();
    if (typing) {
        MON_ConsoleOut("\n");
    }
    MONOUT_HeldPrint();
    MON_ConsoleOut(text);
    if (typing) {
        if (length > 0 && text[length - 1] != '\n') {
            MON_ConsoleOut("\n");
        }
        MONTSK_LineShow();
    }
}

// The record the output task was given by the queue and has not looked at
// yet: the kernel puts it here as the task's receive ends, and the task takes
// it over before it does anything else. A record still here when the firmware
// ends is one the output task never saw, so the end's flush prints it.
UNSIGNED g_received;

// Prints a record's text and releases the record.
void MONOUT_RecordPrint(UNSIGNED word) {
    MsgString* str = reinterpret_cast<MsgString*>(word);
    MON_ConsoleOut(str->text);
    MSG_ReleaseString(str);
}

} // namespace

// Prints each queued text, holding texts back while a line is typed or run.
// While texts are held it looks every tick whether the line has ended.
void MONOUT_OutputTask(UNSIGNED, VOID*) {
    for (;;) {
        const UNSIGNED wait = g_held_length > 0 ? 1 : NU_SUSPEND;
        UNSIGNED size = 0;
        NU_Receive_From_Queue(&g_mon.output_queue, &g_received, 1, &size, wait);
        // None after a time-out, or when the end's flush has printed it.
        MsgString* str = reinterpret_cast<MsgString*>(g_received);
        g_received = 0;
        const bool received = str != nullptr;
        if (MONTSK_LineInProgress()) {
            if (received) {
                MONOUT_Hold(str->text);
            }
        } else {
            if (g_held_length > 0 || received) {
                MONTSK_OutputLineBegin();
            }
            MONOUT_HeldPrint();
            if (received) {
                MON_ConsoleOut(str->text);
            }
        }
        if (received) {
            MSG_ReleaseString(str);
        }
    }
}

// ---- The firmware's end ----------------------------------------------------------------------

// Held texts are the oldest, then the record given to the output task, then
// the queue.
void MON_OutputFlush() {
    if (!g_mon.created) {
        return;
    }
    UNSIGNED word = 0;
    UNSIGNED size = 0;
    bool queued =
        NU_Receive_From_Queue(&g_mon.output_queue, &word, 1, &size, NU_NO_SUSPEND) == NU_SUCCESS;
    if (g_held_length == 0 && g_received == 0 && !queued) {
        return;
    }
    // Not behind the keys of a half-typed line.
    if (MONTSK_LineTyping()) {
        MON_ConsoleOut("\n");
    }
    MONOUT_HeldPrint();
    if (g_received != 0) {
        const UNSIGNED received = g_received;
        g_received = 0;
        MONOUT_RecordPrint(received);
    }
    while (queued) {
        MONOUT_RecordPrint(word);
        queued = NU_Receive_From_Queue(&g_mon.output_queue, &word, 1, &size, NU_NO_SUSPEND) ==
                 NU_SUCCESS;
    }
}
