// MDS: the media scheduler (subsystem id 53).
#pragma once

#include "host/types.h"

// The media arguments of a piece of media, passed by pointer with every
// scheduler and processor command.
struct MDS_Arguments {
    u32 media_type;
    u32 load_method;   // 1 manual, 2 automatic (from a cassette bay)
    u32 unload_method; // 0 default, 1 manual, 2 automatic
    u16 mainscan_mm;
    u16 subscan_mm;
    u32 mainscan_um;
    u32 subscan_um;
    u32 thickness; // micrometres
    u32 repeat_length;
    u8 bay;
    u8 media_stacks;
    u32 media_index;
    u8 proof_index;
    u8 punch;
    u8 exit;
    u8 rotate;
    u8 portrait;
    u32 image_side;
    u32 stack_locations;
    volatile u8 cancel_request;
    u32 console_context; // the console requester of a console-started command
    void* motion_parameters;
    u32 scheduler_type; // 1 init, 2 bay, release and service, 3 auto calibration, 4 load, 5 unload
    MDS_Arguments* next;
};

// Load methods and scheduler types the processors test.
inline constexpr u32 MDS_LOAD_MANUAL = 1;
inline constexpr u32 MDS_LOAD_AUTOMATIC = 2;
inline constexpr u32 MDS_TYPE_LOAD = 4;

// Returns a record to the arguments pool. No pool exists yet: records come
// from their requesters, so this only accepts the record.
u16 MDS_ArgumentsRelease(MDS_Arguments* arguments);

// Start-up: creates the scheduler's queue, task and semaphores.
void MDSINIT_Initialize();

// The scheduler's idle query: true while the machine is idle. Nothing is
// scheduled yet, so it always reports idle.
bool MDS_ReturnTrue();
// Copies the arguments of the media on the drum; with none on the drum the
// output is left as given. Returns 0.
u16 MDS_DrumMediaArgumentsGet(MDS_Arguments* arguments);
