// Process-level host services: command line, message box, process end, Ctrl-C.
#pragma once

// Keeps a copy of the command line for the firmware's option lookup.
void HOST_ArgsSet(int argc, char** argv);
int HOST_ArgCount();
const char* HOST_Arg(int i); // nullptr when i is out of range

// Writes "[title] text" and a newline to standard error, after the console's buffered output.
void HOST_MessageBox(const char* title, const char* text);

// Exit statuses of the process.
inline constexpr int HOST_EXIT_NORMAL = 0; // Ctrl-C, a requested restart or shut-down
inline constexpr int HOST_EXIT_FATAL = 1;  // a fatal firmware error
inline constexpr int HOST_EXIT_IN_USE = 3; // another firmware process serves this directory

// The lock file beside the stores in the working directory.
inline constexpr char HOST_LOCK_FILE[] = "ctpfw.lock";

// Takes an exclusive advisory lock on the working directory's lock file for the rest of the
// process's life and writes this process's id into it. When another process holds it, prints
// the directory and that process's id to standard error and exits with HOST_EXIT_IN_USE, before
// any other file is touched. A lock file that cannot be opened at all (a read-only directory, a
// link planted at its path) is reported and the process goes on without the lock.
void HOST_WorkDirLock();

// The interrupt vector the process's end hook runs on.
inline constexpr int HOST_PROCESS_END_VECTOR = 249;

// Sets the function that runs once before an orderly end (HOST_ProcessExit with
// HOST_EXIT_NORMAL: a requested restart, a signal that ends the process, a closed standard
// output), so that the firmware can put out what it still holds. It runs as an interrupt of the
// firmware (on HOST_PROCESS_END_VECTOR), so it must never wait: called from a firmware context
// it runs there, in place; called from a host thread (the signal thread) it waits for the CPU as
// any interrupt does, but at most 2 s, so that a firmware that never gives the CPU up still
// ends. Call it from the start-up routine, once the kernel is initialised.
void HOST_ProcessEndHookSet(void (*hook)());

// Ends the process: runs the end hook (status HOST_EXIT_NORMAL only), writes out the console's
// buffered output (waiting at most 2 s), restores the terminal and exits with `status`.
[[noreturn]] void HOST_ProcessExit(int status);
// Stands still for ever after the same flush and restore: the calling thread sleeps, so the
// firmware stops while Ctrl-C still ends the process (without the end hook: the firmware
// stands still).
[[noreturn]] void HOST_ProcessHang();

// Call first thing in main, before any other thread starts: blocks the signals below in the
// calling thread (threads created later inherit that) and starts a thread that waits for them.
// - SIGINT (Ctrl-C), SIGQUIT (Ctrl-\), SIGTERM and SIGHUP: calls stop_tick (if not null),
//   then ends as HOST_ProcessExit(HOST_EXIT_NORMAL), the end hook included.
// - SIGTSTP (Ctrl-Z), SIGTTIN and SIGTTOU: restores the terminal and stops the process;
//   SIGCONT takes raw mode back.
void HOST_CtrlCInstall(void (*stop_tick)());
