// Verbose output. Until the level tables exist every subsystem stands at
// the customer level: customer lines and lines without a level print.

#include "framework/mon/mon.h"
#include "framework/vbs/vbs.h"

bool VBS_IsEnabled(VbsMsgId id) {
    u16 level = id & 0xF000;
    return level == VBS_CUSTOMER || level == VBS_ALWAYS;
}

s32 VBS_Printf(VbsMsgId id, const char* format, ...) {
    if (!VBS_IsEnabled(id))
        return 0;
    va_list args;
    va_start(args, format);
    s32 n = MON_Vprintf(format, args);
    va_end(args);
    return n;
}

s32 VBS_Vprintf(VbsMsgId id, const char* format, va_list args) {
    return VBS_IsEnabled(id) ? MON_Vprintf(format, args) : 0;
}

s32 VBS_PrintfArgs(VbsMsgId id, const char* format, const uword* words) {
    return VBS_IsEnabled(id) ? MON_PrintfArgs(format, words) : 0;
}

void VBS_Initialize() {}
