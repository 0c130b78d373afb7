// What the blinking output server's files share.
#pragma once

#include "board/bos/bos.h"
#include "host/kernel.h"

struct BosSlot {
    u16 handle;
    BosGroup* group;
};

struct BosState {
    bool initialized;
    u32 rate_ms;
    u16 count;
    u16 next_handle;
    BosSlot slots[BOS_MAX_GROUPS];
    NU_TIMER timer;
};

extern BosState g_bos;

void BOS_TimerExpire(UNSIGNED id);
