// Message trace: the point where every traced messaging operation reports
// its action. Nothing is recorded yet: every action reads as "tracing off".

#include "framework/msg/msg.h"

u16 MSGTRC_MessageTrace(u32, const MsgRecord*, const NU_QUEUE*) {
    return MSG_ERR_TRACE_DISABLED;
}

void MSGTRC_Initialize() {}
