// The process's main routine of the host port.
#pragma once

#include "host/kernel.h"

// Bytes of memory handed to the kernel; the application gets them from the
// first free address on.
inline constexpr std::size_t HOST_MEMORY_BYTES = 8000000;

// Keeps the command line, runs kernel initialisation (which calls `app_init`
// with the first free address, once, before any task, HISR or timer runs),
// starts the console (so the start-up routine may pause its input before
// anything is queued), waits 500 ms, starts the 50 ms tick and lets the
// highest-priority ready task run. Returns only if the process is not
// ended otherwise (it is: by Ctrl-C or the fatal path).
int HOST_Main(int argc, char** argv, HOST_AppInit app_init);
