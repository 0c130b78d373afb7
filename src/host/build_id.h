// The identity of the running program's build: files that hold addresses of
// this program's constants may be read back only by the very same build.
#pragma once

#include "host/types.h"

// Copies up to `capacity` bytes of the program's build identity (the linker's
// build id, or a hash of the program file when it has none) into `id`;
// returns the number of bytes copied, 0 when no identity could be found.
u32 HOST_BuildIdGet(u8* id, u32 capacity);
