// MON: the monitor task, console line input and console output
// (subsystem id 7).
#pragma once

#include <cstdarg>

#include "host/types.h"

// Console output from any task, start-up code or HISR. Results: the number
// of characters formatted.
s32 MON_Printf(const char* format, ...);
s32 MON_Vprintf(const char* format, va_list args);
// With the arguments as argument words (error descriptions).
s32 MON_PrintfArgs(const char* format, const uword* words);
s32 MON_Print(const char* text);

// Start-up: brings the monitor up; the build's date and time are shown by
// its version listing.
void MON_Initialize(const char* build_date, const char* build_time);

// The local console as MOP's requester: installs its operations (the output
// hooks of the command protocol).
void MON_MopOutputInit();

// Asks a yes/no question on the console: prints it with "(Y/N)" and waits for
// Y or N. Another key restarts the wait (and rings the bell with echo on);
// after `timeout` seconds without one the default is the answer. With echo on
// the answer is printed. Returns 1 for yes, 0 for no. Call from a task.
u8 MON_YesNoPrompt(const char* question, u8 default_answer, u16 timeout, u8 echo);
