// What the firmware directory's files share. Not for other components.
#pragma once

#include "framework/fwd/fwd.h"
#include "host/kernel.h"

struct FwdState {
    NU_SEMAPHORE lock; // "FWDQUE"
    bool lock_created;
    bool valid; // loaded or validated without error
    u16 status; // of the last load
    u8 image[FWD_IMAGE_BYTES];
    u8 scratch[FWD_SCRATCH_BYTES];
};
extern FwdState g_fwd;

// Reads and writes of flash addresses: the directory image, or a scratch
// window. A write saves "FWDrom.txt". FWD_INVALID_PARAMETER for an access
// that no window takes.
u16 FWDCORE_Read(u32 address, void* buffer, u32 count);
u16 FWDCORE_Write(u32 address, const void* data, u32 count);
// "FWDQUE" around a public operation (a task only, once it exists).
bool FWDCORE_Lock();
void FWDCORE_Unlock();
