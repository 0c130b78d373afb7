// Main controller board: the few operations the framework needs before the
// board itself is brought up.

#include <cstring>

#include "board/mce/mce.h"
#include "host/console.h"
#include "host/kernel.h"
#include "host/process.h"

void MCE_TextPrint(const char* text) {
    if (text != nullptr)
        HOST_ConsoleWrite(text, std::strlen(text));
}

void MCE_FirmwareErrorShow(s32, u16 restart_type, const char* text) {
    NU_Control_Interrupts(NU_DISABLE_INTERRUPTS);
    // The operator sees the text on the console as well as in the box.
    MCE_TextPrint(text);
    HOST_MessageBox("Firmware Error Detected", text);
    if (restart_type == 3)
        HOST_ProcessEnd(3);
    MCE_FirmwareTerminate(restart_type);
}

// A fatal end always reports failure to whoever started the process.
void MCE_FirmwareTerminate(u16 restart_type) {
    HOST_ProcessEnd(restart_type);
}

u32 MCE_TimeUsecGet() {
    return static_cast<u32>(HOST_TimeUsec());
}

u16 MCE_HeartBeatStart(u32) {
    return 0;
}

namespace {
u16 g_restart_code[2];
}

void MCE_RestartCodeSet(u16 code) {
    g_restart_code[0] = g_restart_code[1] = code;
}

void MCE_HardwareInitialize() {}

void MCE_Initialize() {}
