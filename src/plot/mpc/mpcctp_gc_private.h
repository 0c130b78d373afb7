// This product's geometric-correction parameters, shared by its registration
// code and its "gc" console commands.
#pragma once

#include "host/types.h"

inline constexpr u16 MPCCTPGC_GROUP = 12;
inline constexpr u16 MPCCTPGC_KEY_SSCALE = 1203;
inline constexpr u16 MPCCTPGC_KEY_ORTHO = 1206;
inline constexpr u16 MPCCTPGC_KEY_PROFILE = 1208;
inline constexpr u16 MPCCTPGC_KEY_HEAD_SPACING = 1220;
inline constexpr u16 MPCCTPGC_KEY_MSHIFT_SLAVE = 1221;
inline constexpr u16 MPCCTPGC_KEY_SSCAN_MAX = 1222;
inline constexpr u16 MPCCTPGC_KEY_SSHIFT = 1223;
inline constexpr u16 MPCCTPGC_KEY_MSCALE = 1224;
inline constexpr u16 MPCCTPGC_KEY_MSHIFT = 1225;
inline constexpr u16 MPCCTPGC_KEY_ROTATION = 1226;
inline constexpr u16 MPCCTPGC_KEY_PINLOC = 1227;
inline constexpr u16 MPCCTPGC_KEY_DRUM_MIDPOINT = 1228;
inline constexpr u16 MPCCTPGC_KEY_MAX_ROTATION = 1229;
inline constexpr u16 MPCCTPGC_KEY_PORTRAIT_ADJUST = 1230;

inline constexpr u16 MPCCTPGC_TRACK_BINS = 42;
inline constexpr u16 MPCCTPGC_PINS = 6;

// The product's own copies of its stored corrections.
struct MPCCTPGC_Stored {
    s16 mscale[2];             // ppm, by plate
    s32 mshift[4];             // microns, by mshift index
    s32 sshift[2];             // microns, by head
    s16 rotation[5];           // microradians, by rotation index
    u16 pinloc[MPCCTPGC_PINS]; // mm
    u16 sscan_max[2];          // mm
    s16 max_portrait_rotation; // microradians
    s16 portrait_adjust[5];    // microradians, by rotation index
};

const MPCCTPGC_Stored& MPCCTPGC_StoredGet();
// Change callback body of the group: reads the changed key again.
void MPCCTPGC_NvsUpdate(u16 key);
// Writes the default pin locations (from the drum midpoint) and the default
// sub-scan size maxima, element by element; the first failure ends each.
u16 MPCCTPGC_PinLocDefaultsSet();
u16 MPCCTPGC_ScanSizeMaxDefaultsSet();
