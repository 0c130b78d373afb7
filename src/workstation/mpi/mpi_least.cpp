// Media descriptors and the current media as the plot engine needs them: a
// pool of five descriptors, media numbers taken as they are, and the master
// head as the head every media suits.

#include "framework/err/err.h"
#include "workstation/mpi/mpi.h"

namespace {

// Provides the descriptor and media calls without any stored slot data: a fixed array of five
// descriptors handed out and returned through per-entry taken flags, descriptors filled with only
// a media number and empty name and colour, and a current media number that MPI_MediaSet and
// MPI_MediaSelect overwrite as given. Any head suits a media only if it is the master head.
constexpr u32 MPILEAST_DESCRIPTORS = 5;
// The master head's id on this machine.
constexpr u8 MPILEAST_MASTER_HEAD = 1;

MPI_MediaDescriptor s_descriptors[MPILEAST_DESCRIPTORS];
bool s_taken[MPILEAST_DESCRIPTORS];
u32 s_current_media = 1;

// Clears the whole descriptor first, so every field other than the media number and the two empty
// texts is its default.
u16 MPILEAST_Fill(u32 media, MPI_MediaDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return MPI_ERR_NULL_POINTER;
    }
    *descriptor = MPI_MediaDescriptor{};
    // The media number is cut to 16 bits and not range-checked.
    descriptor->media_number = static_cast<u16>(media);
    descriptor->name = "";
    descriptor->colour = "";
    return 0;
}

} // namespace

u16 MPI_MediaSlotInfoGet(u32 media, MPI_MediaDescriptor* descriptor) {
    return MPILEAST_Fill(media, descriptor);
}

u16 MPI_MediaSet(u32 media, MPI_MediaDescriptor* descriptor) {
    const u16 status = MPILEAST_Fill(media, descriptor);
    if (status == 0) {
        // The current media changes only when the fill succeeded.
        s_current_media = media;
    }
    return status;
}

u16 MPI_MediaSelect(u32 media) {
    s_current_media = media;
    return 0;
}

u16 MPI_MediaDescriptorAlloc(MPI_MediaDescriptor** descriptor) {
    if (descriptor == nullptr) {
        return MPI_ERR_NULL_POINTER;
    }
    // Hands out the lowest free entry and clears it, so no earlier contents leak to the caller.
    for (u32 i = 0; i < MPILEAST_DESCRIPTORS; ++i) {
        if (!s_taken[i]) {
            s_taken[i] = true;
            s_descriptors[i] = MPI_MediaDescriptor{};
            *descriptor = &s_descriptors[i];
            return 0;
        }
    }
    // Running out of all five descriptors stops the firmware.
    ERR_FatalError(0, ERR_RESTART_BOOT, "Could not allocate from Media Descriptor pool");
}

u16 MPI_MediaDescriptorFree(MPI_MediaDescriptor** descriptor) {
    if (descriptor == nullptr || *descriptor == nullptr) {
        return MPI_ERR_NULL_POINTER;
    }
    for (u32 i = 0; i < MPILEAST_DESCRIPTORS; ++i) {
        // Only a pointer to a taken entry is accepted; the caller's pointer is then cleared, so
        // freeing the same variable again returns MPI_ERR_NULL_POINTER.
        if (*descriptor == &s_descriptors[i] && s_taken[i]) {
            s_taken[i] = false;
            *descriptor = nullptr;
            return 0;
        }
    }
    ERR_FatalError(0, ERR_RESTART_BOOT, "Failed to deallocate media descriptor");
}

u16 MPI_MediaHeadCheck(const void*, u8 head_id, u8* suits) {
    if (suits == nullptr) {
        return MPI_ERR_NULL_POINTER;
    }
    *suits = head_id == MPILEAST_MASTER_HEAD ? 1 : 0;
    return 0;
}
