// MON: the monitor task, console line input and console output
// (subsystem id 7).
//
// The monitor task "MONTSK" prints the banner, collects typed characters
// into command lines and runs each line: first through the command tree
// (MOP), then through the monitor's own short command list. Every other task
// prints through the output queue "MONQUEUE", which the low-priority task
// "SYSTMLOG" empties; "MONTSK" prints directly. Both write under "MONISERI".
#pragma once

#include <cstdarg>

#include "framework/mop/mop.h"
#include "host/types.h"

// Error codes of group 7.
inline constexpr u16 MON_PIPE_NOT_CREATED = 33700;   // the "WS-ASCII" link is not open
inline constexpr u16 MON_UNDEFINED_ERROR = 33701;    // a command's failure with its own text
inline constexpr u16 MON_EDITOR_NOT_CREATED = 33702; // no line editor component
inline constexpr u16 MON_EDITOR_NO_FORWARD = 33703;  // the editor stopped forwarding

inline constexpr u16 MON_SUBSYSTEM_ID = 7;

// ---- Output (any task, start-up code, HISRs) ------------------------------------------------

// Formatted console output. From "MONTSK" the text is printed at once; from
// another task it is queued (waiting while the queue is full); outside any
// task it is queued without waiting and lost when the queue is full. A text
// longer than one string record (179 characters) goes out in pieces.
// Results: the number of characters printed or queued, 0 when the text was
// lost.
s32 MON_Printf(const char* format, ...);
s32 MON_Vprintf(const char* format, va_list args);
// With the arguments as argument words (error descriptions).
s32 MON_PrintfArgs(const char* format, const uword* words);
// The same for a plain text.
s32 MON_Print(const char* text);

// Immediate output on the console (and the pipe mirror) from the calling
// task, under the console semaphore.
void MON_ConsoleOut(const char* text);
// One character to the console port (and the pipe mirror), without the
// semaphore: the line editor's echo.
void MON_ConsoleCharPut(char c);
// Prints at once, in order and each once, what the output task holds back
// from a line, a text it was handed and has not taken up yet, and the texts
// waiting on "MONQUEUE". It never waits, so it runs as an interrupt; the
// host port calls it before the process ends in an orderly way.
void MON_OutputFlush();

// ---- Input ---------------------------------------------------------------------------------

// One waiting character of the console port (0..255), or -1 when none.
s16 MON_ConsoleCharGet();
// The number of characters waiting: non-zero when a key was hit.
u16 MON_KeyHit();

// Asked before each read of the console: while it answers 1, the monitor
// leaves the waiting characters to the hook's owner. None: the monitor reads.
using MonInputHook = u8 (*)();
void MON_InputHookSet(MonInputHook hook);
// On (1): waiting console characters raise the monitor's key event. Off (0):
// they stay where they are, for a handler that reads the console itself.
void MON_SerialMonitorSet(u8 on);

// ---- Set-up --------------------------------------------------------------------------------

// Start-up: brings the monitor up with the build's date and time (shown in
// the banner). Creates its tasks and kernel objects (a failure there is
// fatal) and opens the "WS-ASCII" link; the result is MON_PIPE_NOT_CREATED
// when the link could not be opened (the console works without it), else 0.
u16 MON_Initialize(const char* build_date, const char* build_time);

// The local console as MOP's requester: installs its operations (the output
// hooks of the command protocol).
void MON_MopOutputInit();

// The prompt printed before each new line (the text is not copied). Slot 13
// of the console's output hooks. Result 0.
u16 MON_PromptSet(const char* prompt);

// The monitor's own commands. A handler gets the rest of the line after the
// command's name and reads its items with MON_NumberParse. An
// engineering-only entry is usable while the "access" commands have
// engineering access on (MOP_EngineeringAccessGet).
using MonCommandHandler = void (*)(const char* arguments);
struct MonCommand {
    MonCommand* next; // linked by MON_CommandsAdd
    const char* name; // matched exactly, in lower case
    const char* description;
    const char* syntax;
    const char* syntax2; // a second syntax line, or none
    MonCommandHandler handler;
    u8 engineering_only;
};
// Links the first count - 1 entries of `commands`; the last entry is an
// all-zero terminator. The array must live for the whole process.
void MON_CommandsAdd(MonCommand* commands, u16 count);
// The built-in "help": with a command's name, its description and syntax;
// else the sorted list of the monitor's commands.
void MON_HelpCommand(const char* arguments);

// Items of a command line, as MON_NumberParse gives them.
inline constexpr u8 MON_ITEM_END = 0;
inline constexpr u8 MON_ITEM_INTEGER = 1; // optional sign and decimal digits, or "$" and hex
inline constexpr u8 MON_ITEM_FIXED = 2;   // digits "." decimals: the value in thousandths
inline constexpr u8 MON_ITEM_WORD = 4;    // starts with a letter; stored in lower case
inline constexpr u8 MON_ITEM_QUOTED = 5;  // between double quotes; stored as typed
inline constexpr u8 MON_ITEM_ERROR = 15;  // a malformed or over-long item
// Scans the next item of `*text` (blanks and ":" separate items) into `item`
// (`size` bytes, terminated) and its value (for numbers) into `*value`;
// advances `*text` past it. Returns the item's kind.
u8 MON_NumberParse(const char** text, char* item, u16 size, s32* value);

// Peripheral names for the peripheral commands: id = subsystem id x 256 + n.
struct MonPeripheralName {
    MonPeripheralName* next; // linked by MON_PeripheralNamesAdd
    const char* name;
    u16 id;
};
// Links the first count - 2 entries; every array ends with an end entry named
// after its subsystem ("MCE_end_list") and an all-zero entry, neither linked.
// The array must live for the whole process.
void MON_PeripheralNamesAdd(MonPeripheralName* names, u16 count);

// The board's memory map: one entry per peripheral block.
struct MonMemoryMapEntry {
    u16 kind; // the board's own classification; not used by the monitor
    u16 peripheral_id;
    uword base; // the block's address
};
// The map is not copied.
void MON_MemoryMapSet(const MonMemoryMapEntry* map, u16 count);

// Printers used by the version listing: the board's hardware version, and
// an extra printer for the available component versions; each gets the
// requester's context.
using MonVersionPrinter = void (*)(MopCmdContext context);
void MON_HardwareVersionHookSet(MonVersionPrinter printer);
void MON_VersionPrintHookSet(MonVersionPrinter printer);

// Registers the monitor's console block (reset, list, history, opt, run and
// the peripheral commands).
void MONMOP_CommandsRegister();

// ---- Console questions ----------------------------------------------------------------------

// Asks a yes/no question on the console: prints it with "(Y/N)" and waits for
// Y or N. Another key restarts the wait (and rings the bell with echo on);
// after `timeout` seconds without one the default is the answer. With echo on
// the answer is printed. Returns 1 for yes, 0 for no. Call from a task.
u8 MON_YesNoPrompt(const char* question, u8 default_answer, u16 timeout, u8 echo);
