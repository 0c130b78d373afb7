// SCON identifiers, hooks, counters and the SIF lock.

#include <cstring>

#include "board/sif/sif.h"
#include "board/sif/sif_private.h"
#include "framework/err/err.h"
#include "framework/nuc/nuc.h"

namespace {

// SIF_SconIdEncode places this at bit 15 of the upper part, and the shift by 13 moves it to bit
// 28.
constexpr u32 SIFAPI_MASTER_FLAG = 1u << 15; // bit 28 once shifted by 13

} // namespace

u32 SIF_SconIdEncode(u16 board_id, u16 register_address, u16 type) {
    // Each field is masked first, so an out-of-range input cannot spill into the next field.
    // Example: board 0x123, register 0x45, type 5 gives upper 0x123 | 0x5000 | 0x8000 = 0xD123,
    // and id 0x45 | 0xD123 << 13 = 0x1A246045.
    const u32 upper = (board_id & 0xFFFu) | static_cast<u32>(type & 7) << 12 | SIFAPI_MASTER_FLAG;
    return (register_address & 0x1FFFu) | upper << 13;
}

// Masks 13, 12 and 3 bits at their shifts. 0x1A246045 decodes back to register 0x45, board 0x123
// and type 5, with bit 28 dropped.
void SIF_SconIdDecode(u32 id, u16* board_id, u16* register_address, u16* type) {
    *register_address = static_cast<u16>(id & 0x1FFF);
    *board_id = static_cast<u16>((id >> 13) & 0xFFF);
    *type = static_cast<u16>((id >> 25) & 7);
}

SifHooks* SIF_HooksGet() {
    return &g_sif.hooks;
}

u16 SIF_HookSlotSet(SifHook* slot, SifHook hook) {
    // Only replacing one installed hook with another is refused. Null always clears the slot, and
    // installing into an empty slot always succeeds.
    if (hook != nullptr && *slot != nullptr) {
        return SIF_GENERAL_FAILURE;
    }
    *slot = hook;
    return 0;
}

// Returns true for broadcast, unsolicited, write and read messages, even when no hook is set and
// the message is only counted as tossed. False leaves replies and types 6 and 7 to the caller.
bool SIF_MessageHand(const SconMessage* message, u16 type, SifHook broadcast, SifHook unsolicited,
                     SifHook request) {
    SifHook hook = nullptr;
    u16 kind = 0;
    switch (type) {
    case SIF_TYPE_BROADCAST:
        hook = broadcast;
        kind = SIF_KIND_BROADCAST;
        break;
    case SIF_TYPE_UNSOLICITED:
        hook = unsolicited;
        kind = SIF_KIND_UNSOLICITED;
        break;
    case SIF_TYPE_WRITE:
        hook = request;
        kind = SIF_KIND_WRITE_REQUEST;
        break;
    case SIF_TYPE_READ:
        hook = request;
        kind = SIF_KIND_READ_REQUEST;
        break;
    default:
        return false;
    }
    if (hook == nullptr) {
        ++g_sif.counters.tossed;
    } else {
        hook(message, kind);
    }
    return true;
}

u16 SIF_BroadcastHookSet(SifHook hook) {
    return SIF_HookSlotSet(&g_sif.hooks.broadcast, hook);
}

u16 SIF_UnsolicitedHookSet(SifHook hook) {
    return SIF_HookSlotSet(&g_sif.hooks.unsolicited, hook);
}

u16 SIF_DiagCountersGet(SifDiagCounters* counters, u16 clear) {
    if (counters != nullptr) {
        *counters = g_sif.counters;
    }
    // Clearing comes after the copy, so with both set the caller gets the values from just before
    // the reset.
    if (clear != 0) {
        std::memset(&g_sif.counters, 0, sizeof g_sif.counters);
    }
    return 0;
}

u16 SIF_Lock() {
    // During the init phase there is no locking at all; SIF_Unlock skips the release in the same
    // way.
    if (NUC_InitPhaseQuery()) {
        return 0;
    }
    // Only a task waits for the lock. Any other caller fails at once with SIF_REENTRANCY while the
    // lock is held.
    const UNSIGNED suspend = HOST_CallerKind() == HostCaller::Task ? NU_SUSPEND : NU_NO_SUSPEND;
    return NU_Obtain_Semaphore(&g_sif.lock, suspend) == NU_SUCCESS ? 0 : SIF_REENTRANCY;
}

void SIF_Unlock() {
    if (NUC_InitPhaseQuery()) {
        return;
    }
    const STATUS status = NU_Release_Semaphore(&g_sif.lock);
    // A failed release is fatal.
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
}
