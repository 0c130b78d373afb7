// What SIF's own files share: the request records, counters, hooks and
// kernel objects.
#pragma once

#include "board/sif/sif.h"
#include "host/kernel.h"

inline constexpr u16 SIF_TX_BUFFERS = 8; // CAN buffers 0-7
inline constexpr u16 SIF_ATTEMPTS = 3;

// Flags of a request record.
inline constexpr u16 SIF_REQ_BUSY = 0x01;
inline constexpr u16 SIF_REQ_REPLY = 0x02;
inline constexpr u16 SIF_REQ_ERROR_REPLY = 0x04;
inline constexpr u16 SIF_REQ_TX_FAILED = 0x08;
inline constexpr u16 SIF_REQ_WAITER = 0x10;

struct SifState {
    u16 board_id;
    u16 mode;
    u32 tick_ms;
    u16 countdown_reload; // SIF ticks of a transmission's wait
    u16 countdown;
    SifRequestRecord requests[SIF_TX_BUFFERS];
    SifDiagCounters counters;
    SifHooks hooks;
    NU_TIMER timer;
    NU_SEMAPHORE lock;
    NU_SEMAPHORE wait;
};

extern SifState g_sif;

// Copies message bytes; a message of no bytes may have no data pointer.
inline void SIF_BytesCopy(u8* to, const u8* from, u16 count) {
    for (u16 i = 0; i < count; ++i) {
        to[i] = from[i];
    }
}

// The CAN receive callback of buffers 8-15.
void SIF_CanReceive(u16 buffer, u16 id_length, u32 id, u16 length, u8* data);
// Fills a request record with a reply when board and register match; true when matched.
bool SIF_RecordReplyStore(SifRequestRecord* record, const SconMessage* message, u16 type);
// Hands a broadcast (type 0), unsolicited message (1) or request (4, 5) to
// its hook, counting it as tossed when none is installed; false for the
// other types.
bool SIF_MessageHand(const SconMessage* message, u16 type, SifHook broadcast, SifHook unsolicited,
                     SifHook request);
// Installs a hook into an empty slot (39101 when taken); null empties it.
u16 SIF_HookSlotSet(SifHook* slot, SifHook hook);
