// State shared by the messaging files: the two pools and their counters.
#pragma once

#include "framework/msg/msg.h"
#include "host/kernel.h"
#include "host/types.h"

struct MsgPools {
    NU_PARTITION_POOL messages; // "MSG m"
    NU_PARTITION_POOL strings;  // "MSG s"
    // Every record of each pool in address order: a pointer is checked
    // against them before it is read, and the dumps walk them in pool order.
    MsgRecord* msg_records[MSG_MESSAGES_MAX];
    MsgString* str_records[MSG_STRINGS_MAX];
    // Kept inside the interrupt lock: free counts and their lowest values.
    u16 msg_free;
    u16 msg_low;
    u16 str_free;
    u16 str_low;
};

extern MsgPools g_msg_pools;
