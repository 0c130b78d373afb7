// What the monitor's files share: its kernel objects and the functions one
// file offers the others. Not for other components.
#pragma once

#include "framework/mon/mon.h"
#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "host/types.h"

// Event flags of "MONEVNTS".
inline constexpr UNSIGNED MON_EVENT_KEY = 0x1;     // characters are waiting
inline constexpr UNSIGNED MON_EVENT_TIMEOUT = 0x2; // the typed line timed out

// Bytes of one console text: a string record's text, the console buffer.
inline constexpr u32 MON_TEXT_BYTES = MSG_STRING_TEXT;

struct MonObjects {
    NU_TASK monitor_task;  // "MONTSK"
    NU_TASK output_task;   // "SYSTMLOG"
    NU_TASK key_task;      // "EVNTHLPR"
    NU_HISR key_hisr;      // "MONEVNT"
    NU_SEMAPHORE console;  // "MONISERI"
    NU_EVENT_GROUP events; // "MONEVNTS"
    NU_TIMER timer;        // "MONTIMER"
    NU_QUEUE output_queue; // "MONQUEUE"
    bool created;          // all of the above exist
    bool pipe_mirror;      // console output is mirrored to the "WS-ASCII" link
};
extern MonObjects g_mon;

// mon_task.cpp: the monitor task, the key poll task, the key HISR, the
// inactivity timer and the line editor.
void MONTSK_Task(UNSIGNED argc, VOID* argv);
void MONTSK_KeyPollTask(UNSIGNED argc, VOID* argv);
void MONTSK_KeyHisr();
void MONTSK_TimerExpire(UNSIGNED id);
// Keeps the build's date and time for the banner; clears the line buffer.
void MONTSK_Initialize(const char* build_date, const char* build_time);
// True while the operator is typing a line, and while the line runs.
bool MONTSK_LineInProgress();
// True while the operator is typing a line (it does not run yet).
bool MONTSK_LineTyping();
// Shows the prompt and what has been typed of the line so far, as it was
// echoed.
void MONTSK_LineShow();
// Other output is about to be printed while no line is typed: when the
// cursor still stands after the keys of a dropped line, a new line is begun.
void MONTSK_OutputLineBegin();

// mon_output.cpp: the output task "SYSTMLOG".
void MONOUT_OutputTask(UNSIGNED argc, VOID* argv);

// mon_cmd.cpp: the monitor's own commands and peripheral names.
void MONCMD_Initialize();
// Runs a completed line: the command tree first, then the monitor's list.
void MONCMD_LineRun(const char* line);

// The registries the console block reads.
MonVersionPrinter MONCMD_HardwarePrinter();
MonVersionPrinter MONCMD_VersionPrinter();
// The memory map (none until the board sets one) and its entry count.
u16 MONCMD_MemoryMapGet(const MonMemoryMapEntry** map);
// The name registered for a peripheral id, or none.
const char* MONCMD_PeripheralNameGet(u16 id);

// mon_nt.cpp: the script task "MONRUN" with its queue "MONRUNQ", and the
// "WS-ASCII" link.
void MONNT_Init();
// Asks "MONRUN" to run the script file `name`; a name that is too long, or
// that finds no room in the queue, only prints why.
void MONNT_ScriptRequest(const char* name);
// Opening gives 0 or MON_PIPE_NOT_CREATED.
u16 MONNT_PipeOpen();
void MONNT_PipeWrite(const char* bytes, u32 count);
// True when the key the monitor read last was typed by the link's peer.
bool MONNT_KeyFromLink();
// What MONNT_MarkTake gives: a point in the console input between two keys.
enum class MonInputMark {
    None,
    LinkLeft,    // the link's peer left here
    ScriptBegin, // a script's keys follow
    ScriptEnd,   // a script's keys end here
};
// The next mark, once the monitor has read every key typed before it; None when no mark is due.
MonInputMark MONNT_MarkTake();
// True while a mark waits to be taken with MONNT_MarkTake.
bool MONNT_MarkWaiting();
