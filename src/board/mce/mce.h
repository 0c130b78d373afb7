// MCE: the main controller board (subsystem id 39).
#pragma once

#include "host/types.h"

// Writes the text to the process's standard output.
void MCE_TextPrint(const char* text);
// The fatal display: message box "Firmware Error Detected" with the text;
// restart type 3 then hangs, any other type ends the process.
[[noreturn]] void MCE_FirmwareErrorShow(s32 code, u16 restart_type, const char* text);
[[noreturn]] void MCE_FirmwareTerminate(u16 restart_type);
u32 MCE_TimeUsecGet();
// Writes the code into both restart-code cells.
void MCE_RestartCodeSet(u16 code);
u16 MCE_HeartBeatStart(u32 period);

void MCE_HardwareInitialize();
void MCE_Initialize();
