// MPI: the media parameter slots (subsystem id 116).
#pragma once

#include "host/types.h"

// Start-up: registers the subsystem and its slot tables.
void MPI_Initialize();

// ---- Media descriptors and the current media ---------------------------------------------------
// Errors of group 116 these operations give.
inline constexpr u16 MPI_ERR_NULL_POINTER = 44606;

// A media slot as callers see it; name and colour point at the slot's own
// texts.
struct MPI_MediaDescriptor {
    u16 media_number; // slot + 1
    u32 mimid;
    const char* name;
    const char* colour;
    u8 image_mode;
    u32 media_type;
    u8 invert;
    u16 extra_scanlines;
    s16 temp_coeff; // ppm/C
    u32 debris_options;
    u16 density; // kg/m^3
};

// Fills the descriptor from the slot of a media number (or MIMID).
u16 MPI_MediaSlotInfoGet(u32 media, MPI_MediaDescriptor* descriptor);
// Fills the descriptor and makes the media current on the head.
u16 MPI_MediaSet(u32 media, MPI_MediaDescriptor* descriptor);
// Makes the media current on the exposure head.
u16 MPI_MediaSelect(u32 media);
// A cleared descriptor from the pool of five; an empty pool is fatal.
u16 MPI_MediaDescriptorAlloc(MPI_MediaDescriptor** descriptor);
// Returns the descriptor to the pool and clears the pointer.
u16 MPI_MediaDescriptorFree(MPI_MediaDescriptor** descriptor);
// Whether media arguments suit a head: yes for the master head.
u16 MPI_MediaHeadCheck(const void* media_arguments, u8 head_id, u8* suits);
