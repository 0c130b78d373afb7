// Operator console of the host: the terminal the process runs in.
#pragma once

#include <cstddef>
#include <string>

#include "host/types.h"

// Starts the console-input thread reading standard input. A terminal is put in raw mode
// (Enter gives CR, Backspace gives BS, key sequences are dropped, a lone Esc gives 27, Ctrl-C,
// Ctrl-\ and Ctrl-Z still signal, Ctrl-S and Ctrl-Q are plain characters); from a pipe or
// file, LF and CR LF give CR. While a handler reads raw (HOST_ConsoleRawSet) bytes pass as they
// are. When the queue is full the thread waits for room, so nothing
// typed or piped is lost. End of input ends the thread only. Calls after the first do nothing.
void HOST_ConsoleStart();
// Takes the terminal's raw mode now, without reading yet (HOST_ConsoleStart does both): keys typed
// before the input thread starts then wait in the terminal as the keys they are (Enter as CR),
// not as a cooked, echoed line. Calls after the first, and HOST_ConsoleStart's, do nothing more.
void HOST_ConsoleTerminalTake();

// Input queue of 4096 characters.
bool HOST_ConsoleCharGet(char* c); // false when empty; never waits
std::size_t HOST_ConsoleCharsWaiting();
// Queues bytes as they are, without mapping, and without calling the input notification: the
// caller may be a firmware context, which must not wait for the CPU it holds. What does not
// fit is dropped and counted.
void HOST_ConsoleInject(const char* bytes, std::size_t n);
// Queues bytes as they are, from a host thread that is no firmware context (a link's receive
// thread), each byte marked as the link's: waits for room, and while input is paused, as the
// input thread does, so nothing is lost; then calls the input notification.
void HOST_ConsoleType(const char* bytes, std::size_t n);
// Points marked in the input between characters. A mark is no character: readers of characters
// never see it.
enum class HostConsoleMark {
    None,
    LinkLeft,    // the link's peer left here
    ScriptBegin, // a script's characters follow
    ScriptEnd,   // a script's characters end here
};
// Marks the input behind everything queued so far.
void HOST_ConsoleMarkPut(HostConsoleMark mark);
// The oldest mark, once every character queued before it has been taken; taken only once. None
// when there is no such mark.
HostConsoleMark HOST_ConsoleMarkTake();
// Marks not yet taken with HOST_ConsoleMarkTake.
std::size_t HOST_ConsoleMarksWaiting();
// Marks the input behind everything queued so far as the point where the link's peer left.
void HOST_ConsoleLinkLeave();
// True when the character HOST_ConsoleCharGet took last came from a link.
bool HOST_ConsoleTakenFromLink();
// Leave marks of the link's peer not yet taken with HOST_ConsoleMarkTake.
std::size_t HOST_ConsoleLinkLeavesWaiting();
// Free places in the input queue now.
std::size_t HOST_ConsoleInputRoom();
// Paused (true), the input thread queues nothing it reads until resumed; what it read waits
// with it, so nothing typed meanwhile is lost. A link's typing waits too: once the pause is set,
// only HOST_ConsoleInject adds to the queue. A script typed into the console uses this.
void HOST_ConsoleInputPause(bool paused);
// Characters dropped because the queue was full (the console's receive overflows).
u32 HOST_ConsoleInputDropped();
// Called from the input thread, outside the queue lock, after it queued characters.
void HOST_ConsoleInputNotifySet(void (*notify)());

// Output: into the capture while one is active, else into a buffer that a writer thread
// empties to standard output, so a slow or paused reader never holds up the CPU. Each text
// goes in whole. When 64 KiB wait already, a task waits for room as a blocked task (the tick
// and the other tasks run on) and a host thread simply waits; a firmware context that cannot
// block (start-up, a HISR, an interrupt) never waits: it adds its text up to 1 MiB waiting and
// drops the rest, counted.
void HOST_ConsoleWrite(const char* text, std::size_t n);
u32 HOST_ConsoleOutputDropped();
// `lost` runs once, on the writer thread, when standard output's reader has gone (a closed pipe);
// from then on output is dropped and counted.
void HOST_ConsoleOutputLostSet(void (*lost)());
// Waits (at most 2 s) until the buffered output is written; false if it was not.
bool HOST_ConsoleFlush();
void HOST_ConsoleCaptureBegin();
std::string HOST_ConsoleCaptureTake(); // returns and clears the capture; capture stays on
void HOST_ConsoleCaptureEnd();         // ends the capture; what was not taken is dropped

// Puts the terminal back in the mode it had before HOST_ConsoleStart. Safe to call more than
// once and from the Ctrl-C and fatal paths.
void HOST_ConsoleRestore();
// Takes raw mode back after HOST_ConsoleRestore (a stopped process that continues).
void HOST_ConsoleResume();
// On while a handler reads the console raw (a file sent through the console): from the next byte
// the input thread reads, every byte is queued unchanged (no key mapping, no wait after an Esc,
// LF stays LF), and a terminal's Ctrl-C, Ctrl-\ and Ctrl-Z are bytes like any other instead of
// signals. Off gives the key mapping and the signals back. What was queued before the switch stays
// as it was.
void HOST_ConsoleRawSet(bool raw);
