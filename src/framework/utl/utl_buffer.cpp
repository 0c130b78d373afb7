// Dynamic memory of the firmware: blocks of the system pool "SYSMEM". A
// caller never sees a failure: a block that cannot be had, or returned,
// stops the firmware.

#include <cstring>

#include "framework/err/err.h"
#include "framework/nuc/nuc.h"
#include "framework/utl/utl.h"

namespace {

// -1 (or any negative value) waits for ever, 0 does not wait, n waits n ticks.
UNSIGNED UTLBUFFER_Suspension(s32 suspension) {
    if (suspension < 0) {
        return NU_SUSPEND;
    }
    return static_cast<UNSIGNED>(suspension);
}

} // namespace

u16 UTL_BufferAlloc(void** pointer, u32 size, s32 suspension) {
    const STATUS status =
        NU_Allocate_Memory(NUC_SystemPoolGet(), pointer, size, UTLBUFFER_Suspension(suspension));
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    return 0;
}

u16 UTL_BufferFalloc(void** pointer, u32 size, s32 suspension, u8 fill) {
    UTL_BufferAlloc(pointer, size, suspension);
    std::memset(*pointer, fill, size);
    return 0;
}

u16 UTL_BufferFree(void* pointer) {
    const STATUS status = NU_Deallocate_Memory(pointer);
    if (status != NU_SUCCESS) {
        ERR_NucleusFatal(status);
    }
    return 0;
}
