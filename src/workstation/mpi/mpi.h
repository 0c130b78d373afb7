// MPI: the media parameter slots (subsystem id 116).
//
// Sixteen numbered media slots kept as parameters of group 13 "media" in the
// battery-backed store, their most-recently-used order, the sixteen proof
// types of the proofing option (group 19 "proof") and a pool of five media
// descriptors through which the rest of the firmware reads a slot. A media is
// named by its media number 1..16 or, with the media manager option, by its
// MIMID 33..65535. Every operation returns 0 or an error code.
#pragma once

#include "host/types.h"

inline constexpr u16 MPI_SUBSYSTEM_ID = 116;

inline constexpr u16 MPI_SLOTS = 16;
inline constexpr u16 MPI_PROOF_TYPES = 16;
// Names and colours: 19 characters and a terminator.
inline constexpr u16 MPI_TEXT_BYTES = 20;
// What a media property read may write: the longest text and its terminator.
inline constexpr u16 MPI_PARAM_TEXT_BYTES = 30;

// ---- Error codes (group 116) --------------------------------------------------------------------
inline constexpr u16 MPI_ERR_PROOF_INDEX = 44600;
inline constexpr u16 MPI_ERR_PROOF_TYPE = 44601;
inline constexpr u16 MPI_ERR_BORDER_TYPE = 44602;
inline constexpr u16 MPI_ERR_NO_MORE_MEDIA = 44603;
inline constexpr u16 MPI_ERR_MIMID_RANGE = 44604;
inline constexpr u16 MPI_ERR_MIMID_NOT_FOUND = 44605;
inline constexpr u16 MPI_ERR_CORRUPTED = 44606;
inline constexpr u16 MPI_ERR_INTERNAL = 44607;
inline constexpr u16 MPI_ERR_NOT_INITIALIZED = 44608;
inline constexpr u16 MPI_ERR_NO_HEAD = 44609;
inline constexpr u16 MPI_ERR_BLANK_NAME = 44610;
inline constexpr u16 MPI_ERR_HEAD_TIMEOUT = 44611;
inline constexpr u16 MPI_ERR_BAD_BLOCK = 44612;
inline constexpr u16 MPI_ERR_INDEX_RANGE = 44613;
inline constexpr u16 MPI_ERR_BUFFER_OVERFLOW = 44614;
inline constexpr u16 MPI_ERR_MIMID_IN_USE = 44615;

// The workstation's answer for a property id that no table serves.
inline constexpr u16 MPI_PROPERTY_NOT_SUPPORTED = 39451;

// ---- Records ------------------------------------------------------------------------------------

// The head's media parameters of a media made current on the head.
struct MPI_HeadMediaParams {
    u16 laser_power;
    u16 focus_learn_enable;
    u32 drum_speed; // thousandths of RPM
    u32 surface_velocity;
    u16 surface_reflectivity; // thousandths
    u16 surface_depth;        // microns
    u32 sensitivity;
    char text1[MPI_TEXT_BYTES];
    char text2[MPI_TEXT_BYTES];
};

// A slot as callers see it; name and colour point at the slot's own texts.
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
    u16 density;             // kg/m^3
    s32 emissions_intensity; // thousandths
    u16 pattern_id;
    u16 flags;
    s16 mainscan_scale;     // ppm
    s16 subscan_scale;      // ppm
    u16 airjet_margin_home; // microns
    u16 airjet_margin_away; // microns
    MPI_HeadMediaParams head;
};

// One stored media slot; an empty name marks an empty slot.
struct MPI_MediaSlot {
    u32 mimid;
    s32 emissions_intensity; // thousandths
    u16 media_type;
    u16 extra_scanlines;
    s16 temp_coeff; // ppm/C
    u16 density;    // kg/m^3
    u16 pattern_id;
    u16 flags;
    s16 mainscan_scale;     // ppm
    s16 subscan_scale;      // ppm
    u16 airjet_margin_home; // microns
    u16 airjet_margin_away; // microns
    u32 debris_options;
    u8 image_mode;
    u8 invert;
    char name[MPI_TEXT_BYTES];
    char colour[MPI_TEXT_BYTES];
};

// One proof type of the proofing option; an empty name marks an undefined one.
struct MPI_ProofType {
    s32 receiver_vacuum;      // thousandths of kPa
    s32 donor_vacuum;         // thousandths of kPa
    s32 general_vacuum;       // thousandths of kPa
    s32 derived_mainscan;     // microns
    u16 carrier_mainscan;     // mm
    u16 carrier_subscan;      // mm
    u16 carrier_thickness;    // microns
    u16 receiver_mainscan;    // mm
    u16 receiver_subscan;     // mm
    u16 receiver_thickness;   // microns
    s16 mainscan_shift;       // mm
    u16 donor_mainscan;       // mm
    u16 donor_subscan;        // mm
    u16 donor_thickness;      // microns
    u16 unload_offset;        // mm
    u16 carrier_reflectivity; // thousandths
    u16 carrier_home;         // mm
    u16 constant_9530;
    u16 load_clean;
    u16 clean_mode;
    u16 margins[4]; // microns
    u8 reverse_media_seal;
    u8 receiver_drum_clean;
    u8 gentle_unload;
    char name[MPI_TEXT_BYTES];
};

struct MPI_SlotLimits {
    u16 slot_count;
    u16 media_count;
    u32 largest_block; // bytes of the largest media data block
};

// ---- Start-up -----------------------------------------------------------------------------------

// Registers the subsystem, its errors and parameter groups, loads the slots
// and the LRU table, starts the head media link; fatal on any failure.
void MPI_Initialize();

// ---- Interface ----------------------------------------------------------------------------------
// MPI_VersionGet and the last five answer at any time; every other operation
// answers 44608 until start-up has finished.

u16 MPI_VersionGet(u16* major, u16* minor);
u16 MPI_ProofInfoGet(u16 proof_index, MPI_ProofType* proof);
// `media`: a media number 1..16 or, with the media manager option, a MIMID.
u16 MPI_MediaSlotInfoGet(u32 media, MPI_MediaDescriptor* descriptor);
u16 MPI_MediaSet(u32 media, MPI_MediaDescriptor* descriptor);
// `last` 0 starts at media 1.
u16 MPI_MediaSetFirstAvailable(u32 last, MPI_MediaDescriptor* descriptor);
u16 MPI_MediaSelect(u32 media);
u16 MPI_MediaDescriptorAlloc(MPI_MediaDescriptor** descriptor);
u16 MPI_MediaDescriptorFree(MPI_MediaDescriptor** descriptor);
u16 MPI_SlotLimitsGet(MPI_SlotLimits* limits);
// `text` holds MPI_PARAM_TEXT_BYTES bytes; *length becomes the text's length.
u16 MPI_MediaParamGet(u16 property, u32 media, char* text, u16* length);
// `text` holds `length` characters (no terminator needed).
u16 MPI_MediaParamSet(u16 property, u32 media, const char* text, u16 length);
// *suits = whether the media suits the head: true for the master head.
u16 MPI_MediaHeadCheck(const void* media_arguments, u8 head_id, u8* suits);
u16 MPI_StitchingSupportedGet(u8* supported);
u16 MPI_ScanlineOverlapGet(u32* count);
