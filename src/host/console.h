// Operator console of the host: the terminal the process runs in.
#pragma once

#include <cstddef>
#include <string>

// Starts the console-input thread reading standard input. A terminal is put in raw mode
// (Enter gives CR, Backspace gives BS, key sequences are dropped, a lone Esc gives 27, Ctrl-C
// still raises SIGINT); from a pipe or file, LF and CR LF give CR. End of input ends the thread
// only. Calls after the first do nothing.
void HOST_ConsoleStart();

// Input queue (4096 characters; characters beyond that are dropped).
bool HOST_ConsoleCharGet(char* c); // false when empty; never waits
std::size_t HOST_ConsoleCharsWaiting();
// Queues bytes as they are, without mapping, and without calling the input notification: the
// caller may be a firmware context, which must not wait for the CPU it holds.
void HOST_ConsoleInject(const char* bytes, std::size_t n);
// Called from the input thread, outside the queue lock, after it queued characters.
void HOST_ConsoleInputNotifySet(void (*notify)());

// Output: to standard output (flushed), or into the capture while one is active.
void HOST_ConsoleWrite(const char* text, std::size_t n);
void HOST_ConsoleCaptureBegin();
std::string HOST_ConsoleCaptureTake(); // returns and clears the capture; capture stays on
void HOST_ConsoleCaptureEnd();         // ends the capture; what was not taken is dropped

// Puts the terminal back in the mode it had before HOST_ConsoleStart. Safe to call more than
// once and from the Ctrl-C and fatal paths.
void HOST_ConsoleRestore();
