// What VBS's own files share and no other component may use.
#pragma once

#include <cstdarg>

#include "host/types.h"

// Number of subsystem ids the tables hold (the id is 8 bits of a message id).
inline constexpr u16 VBS_SUBSYSTEMS = 256;

// The filter: true when a line of `level_bits` of `subsystem` is wanted.
bool VBS_Filter(u16 level_bits, u16 subsystem);
// Builds, formats and prints one line that passed the filter; the values come
// from `words` when given, else from `args`. Returns the printed line's length.
s32 VBS_LineOut(u16 level_bits, u16 subsystem, const char* format, va_list* args,
                const uword* words);

// The level number (0..4) of level bits; other bits stop the firmware.
u16 VBSUTIL_LevelNumberOf(u16 level_bits);

// Copies the first three characters of a registered subsystem's code into the
// name entry of its id.
void VBSUTIL_NameSet(u16 subsystem, const char* code);

// Formats into `buffer` of `size` bytes, cutting what does not fit; returns
// the length written.
s32 VBSUTIL_Sprintf(char* buffer, u32 size, const char* format, ...);

// The stored image of the levels: 16 little-endian u32 words of 2 bits per
// subsystem (entry i in bits 2 * (i mod 16) of word i / 16), then the user
// level as a little-endian u32 number 0..4.
inline constexpr u16 VBS_RECORD_KEY = 4301;
inline constexpr u32 VBS_IMAGE_WORDS = 16;
inline constexpr u32 VBS_IMAGE_USER_OFFSET = VBS_IMAGE_WORDS * 4;
inline constexpr u32 VBS_IMAGE_BYTES = VBS_IMAGE_USER_OFFSET + 4;
static_assert(VBS_IMAGE_BYTES == 68);

// Packs the current levels into the image: each subsystem keeps the low two
// bits of its level, so an off subsystem is stored as customer.
void VBSUTIL_ImagePack(u8* image);
// Takes the levels from the image.
void VBSUTIL_ImageExpand(const u8* image);
