// Process-level host services: command line, message box, process end, Ctrl-C.
#pragma once

// Keeps a copy of the command line for the firmware's option lookup.
void HOST_ArgsSet(int argc, char** argv);
int HOST_ArgCount();
const char* HOST_Arg(int i); // nullptr when i is out of range

// Writes "[title] text" and a newline to standard error.
void HOST_MessageBox(const char* title, const char* text);

// End of the fatal path: flushes standard output and restores the terminal. Restart type 3
// ("Hanging") never returns: the calling thread sleeps for ever, so the firmware stands still
// while Ctrl-C still ends the process. Every other type ends the process with exit status 1.
[[noreturn]] void HOST_ProcessEnd(int restart_type);

// Call first thing in main, before any other thread starts: blocks SIGINT and SIGTERM in the
// calling thread (threads created later inherit that) and starts a thread that waits for them.
// On either signal it calls stop_tick (if not null), restores the terminal, flushes standard
// output and ends the process with exit status 0.
void HOST_CtrlCInstall(void (*stop_tick)());
