// The monitor's end of the "WS-ASCII" named-pipe link, through which another
// program on this computer sees the console output and types into the
// console. The link layer is not part of this build yet: the link never
// opens, so console output is not mirrored.

#include "framework/mon/mon.h"
#include "framework/mon/mon_private.h"

u16 MONNT_PipeOpen() {
    return MON_PIPE_NOT_CREATED;
}

void MONNT_PipeWrite(const char*, u32) {}
