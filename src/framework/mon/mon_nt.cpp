// The script runner and the monitor's end of the "WS-ASCII" link: console
// output is mirrored to the peer, and what the peer sends is typed into the
// console; a line the peer leaves unfinished when it goes is dropped.
//
// "MONRUN" types a text file into the console input, so that every line of
// the file is edited and run as if the operator had typed it. Names reach it
// through "MONRUNQ", one character per message and a newline at the end.
// While a script runs the keyboard is paused; what is typed meanwhile waits
// and is read afterwards. The script's keys are marked in the input where
// they begin and end: keys typed before the script are all read before its
// first key, and the monitor sets a line still half typed there aside until
// the script's end, so no line of the script is joined to typed keys.

#include <cstdio>
#include <cstring>

#include "framework/err/err.h"
#include "framework/mon/mon.h"
#include "framework/mon/mon_private.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/pipe.h"

namespace {

constexpr char MONNT_SOURCE[] = "Src\\MONNT";
constexpr u32 MONNT_NAME_MAX = 30;
// The longest name, its newline and one spare place: a request always finds
// room for a whole name or is refused whole.
constexpr UNSIGNED MONNT_QUEUE_ENTRIES = MONNT_NAME_MAX + 2;
// A name that reaches this many characters without its newline is refused.
constexpr u32 MONNT_NAME_LIMIT = 32;
constexpr UNSIGNED MONNT_STACK_BYTES = 3072;
constexpr OPTION MONNT_PRIORITY = 100;
constexpr UNSIGNED MONNT_LINE_PAUSE = 2; // ticks after each line
constexpr UNSIGNED MONNT_DRAIN_POLL = 10;
constexpr char MONNT_TOO_LONG[] =
    "Filename is longer than %d characters, rename file and try again.\n";

NU_TASK g_run_task;
NU_QUEUE g_run_queue;

void MONNT_Check(STATUS status, const char* operation, u32 line) {
    if (status != NU_SUCCESS) {
        ERR_FatalErrorAt(status, ERR_RESTART_WARM, operation, MONNT_SOURCE, line);
    }
}

// One character into the console input, waiting while the input is full.
void MONNT_Type(char c) {
    while (HOST_ConsoleInputRoom() == 0) {
        NU_Sleep(1);
    }
    HOST_ConsoleInject(&c, 1);
}

// A line end: carriage return and newline, then time for the monitor to run
// the line before the next one arrives.
void MONNT_LineEnd() {
    MONNT_Type('\r');
    MONNT_Type('\n');
    NU_Sleep(MONNT_LINE_PAUSE);
}

// Types the file into the console with the keyboard paused. A line may end
// in a newline, a carriage return or both. The keyboard is paused before
// anything is printed: no key typed after the script's begin mark can reach
// the input before the script's keys.
void MONNT_ScriptRun(const char* name) {
    std::FILE* file = std::fopen(name, "r");
    if (file == nullptr) {
        MON_Printf("Error opening file : %s\n", name);
        return;
    }
    HOST_ConsoleInputPause(true);
    HOST_ConsoleMarkPut(HostConsoleMark::ScriptBegin);
    MON_Printf("Keyboard input is disabled....\n");
    NU_Sleep(2);

    bool after_return = false;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n' && after_return) {
            after_return = false; // the newline of a CR LF pair: the line has ended
            continue;
        }
        after_return = c == '\r';
        if (c == '\n' || c == '\r') {
            MONNT_LineEnd();
        } else {
            MONNT_Type(static_cast<char>(c));
        }
    }
    std::fclose(file);
    while (HOST_ConsoleCharsWaiting() != 0) {
        NU_Sleep(MONNT_DRAIN_POLL);
    }
    MON_Printf("Keyboard input is re-enabled....\n");
    NU_Sleep(MONNT_LINE_PAUSE);
    MONNT_Type('\r');
    MONNT_Type('\n');
    HOST_ConsoleMarkPut(HostConsoleMark::ScriptEnd);
    HOST_ConsoleInputPause(false);
}

// Collects one name from the queue; false (the queue emptied) for a name
// that grows too long.
bool MONNT_NameReceive(char* name) {
    u32 length = 0;
    for (;;) {
        UNSIGNED word = 0;
        UNSIGNED size = 0;
        MONNT_Check(NU_Receive_From_Queue(&g_run_queue, &word, 1, &size, NU_SUSPEND),
                    "MONNT -> NU_Receive_From_Queue", __LINE__);
        const char c = static_cast<char>(word);
        if (c == '\n') {
            name[length] = '\0';
            return true;
        }
        name[length++] = c;
        if (length == MONNT_NAME_LIMIT) {
            NU_Reset_Queue(&g_run_queue);
            MON_Printf(MONNT_TOO_LONG, MONNT_NAME_MAX);
            return false;
        }
    }
}

enum class MonRunOption { None, Named, TooLong };

// The script named by "-run=" into `name`. A name longer than any script's
// does not fit: the option gives the first characters and a status of its
// own, and the name is too long.
MonRunOption MONNT_RunOptionGet(char (&name)[MONNT_NAME_MAX + 1]) {
    switch (NUC_OptionGet("run", name, sizeof name)) {
    case 0:
        return MonRunOption::Named;
    case NUC_BUFFER_TOO_SMALL:
        return MonRunOption::TooLong;
    default:
        return MonRunOption::None;
    }
}

// "MONRUN": the script named by "-run=" first, then each requested one. The
// keyboard was paused at start-up for the "-run=" script; it is resumed after
// it, also when the script could not be run.
void MONNT_RunTask(UNSIGNED, VOID*) {
    char name[MONNT_NAME_LIMIT + 1];
    char option[MONNT_NAME_MAX + 1];
    const MonRunOption run = MONNT_RunOptionGet(option);
    if (run != MonRunOption::None) {
        if (run == MonRunOption::TooLong) {
            MON_Printf(MONNT_TOO_LONG, MONNT_NAME_MAX);
        } else {
            MONNT_ScriptRun(option);
        }
        HOST_ConsoleInputPause(false);
    }
    for (;;) {
        if (MONNT_NameReceive(name)) {
            MONNT_ScriptRun(name);
        }
    }
}

} // namespace

void MONNT_Init() {
    // A script named by "-run=" comes before anything typed or piped: the
    // keyboard (and the link's client) waits from the start until it has run.
    char option[MONNT_NAME_MAX + 1];
    if (MONNT_RunOptionGet(option) != MonRunOption::None) {
        HOST_ConsoleInputPause(true);
    }
    void* stack = nullptr;
    UTL_BufferFalloc(&stack, MONNT_STACK_BYTES, 0, 0xAA);
    void* area = nullptr;
    UTL_BufferFalloc(&area, MONNT_QUEUE_ENTRIES * sizeof(UNSIGNED), 0, 0xAA);
    MONNT_Check(NU_Create_Queue(&g_run_queue, "MONRUNQ", area, MONNT_QUEUE_ENTRIES, NU_FIXED_SIZE,
                                1, NU_FIFO),
                "MONNT -> NU_Create_Queue", __LINE__);
    MONNT_Check(NU_Create_Task(&g_run_task, "MONRUN", MONNT_RunTask, 0, nullptr, stack,
                               MONNT_STACK_BYTES, MONNT_PRIORITY, 0, NU_PREEMPT, NU_START),
                "MONNT -> NU_Create_Task", __LINE__);
}

void MONNT_ScriptRequest(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length > MONNT_NAME_MAX) {
        MON_Printf(MONNT_TOO_LONG, MONNT_NAME_MAX);
        return;
    }
    // Never wait here: the script task may be typing into this very console.
    UNSIGNED available = 0;
    NU_Queue_Information(&g_run_queue, nullptr, nullptr, nullptr, &available, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr);
    if (available < length + 1) {
        MON_Printf("Too many scripts waiting, try again later.\n");
        return;
    }
    for (std::size_t i = 0; i <= length; ++i) {
        UNSIGNED word = i < length ? static_cast<u8>(name[i]) : '\n';
        MONNT_Check(NU_Send_To_Queue(&g_run_queue, &word, 1, NU_NO_SUSPEND),
                    "MONNT -> NU_Send_To_Queue", __LINE__);
    }
}

// ---- The "WS-ASCII" link ---------------------------------------------------------------------

namespace {

constexpr u32 MONNT_PIPE_TIMEOUT_MS = 10000;
constexpr u32 MONNT_PIPE_BUFFER_BYTES = 180;

// What a second client gets before it is closed: the console serves one at a time.
constexpr char MONNT_IN_USE[] = "Console in use by another client\r\n";

UtlNtPipe* g_pipe;

// A byte from the peer is typed into the console, marked as the link's. This runs on the link's
// receive thread, which waits here for room: the link reads no faster than the console takes
// the input, so a peer that sends more than the input queue holds loses nothing.
void MONNT_PipeReceive(u32, u8 byte) {
    const char c = static_cast<char>(byte);
    HOST_ConsoleType(&c, 1);
}

// The peer has gone, on the receive thread, after its last byte was typed: the input is marked
// there, and the monitor, once it has edited every key before the mark, drops a line that still
// holds the peer's keys, so the next peer's keys start a line of their own.
void MONNT_PipeLeave(void*) {
    HOST_ConsoleLinkLeave();
}

} // namespace

u16 MONNT_PipeOpen() {
    const u16 opened =
        UTL_NtPipeOpen("WS-ASCII", ".", "MCE", MONNT_PIPE_TIMEOUT_MS, MONNT_PIPE_BUFFER_BYTES,
                       MONNT_PipeReceive, 0, nullptr, &g_pipe);
    if (opened != 0) {
        return MON_PIPE_NOT_CREATED;
    }
    HOST_PipeLeaveSet(g_pipe->host_link, MONNT_PipeLeave, nullptr);
    HOST_PipeRefusalSet(g_pipe->host_link, MONNT_IN_USE);
    return 0;
}

bool MONNT_KeyFromLink() {
    return HOST_ConsoleTakenFromLink();
}

MonInputMark MONNT_MarkTake() {
    switch (HOST_ConsoleMarkTake()) {
    case HostConsoleMark::LinkLeft:
        return MonInputMark::LinkLeft;
    case HostConsoleMark::ScriptBegin:
        return MonInputMark::ScriptBegin;
    case HostConsoleMark::ScriptEnd:
        return MonInputMark::ScriptEnd;
    case HostConsoleMark::None:
        break;
    }
    return MonInputMark::None;
}

bool MONNT_MarkWaiting() {
    return HOST_ConsoleMarksWaiting() != 0;
}

// Failures are not the console's concern: without a peer nothing is mirrored.
void MONNT_PipeWrite(const char* bytes, u32 count) {
    if (g_pipe != nullptr && count > 0) {
        UTL_NtPipeWrite(g_pipe, bytes, count);
    }
}
