// UTL: the firmware's general utilities (component id 11).
//
// Everything other components may call in UTL is declared here, one section
// per role: the text formatter with its string and number helpers, and, next
// to them, buffers, data pipes, linked lists and the event log.
#pragma once

#include <cstdarg>

#include "host/types.h"

// ---------------------------------------------------------------------------
// Status codes of group 11
// ---------------------------------------------------------------------------

// "Conversion failed, software error": a pressure unit that has no conversion.
inline constexpr u16 UTL_CONVERSION_FAILED = 34121;

// ---------------------------------------------------------------------------
// Text formatter and string helpers
// ---------------------------------------------------------------------------
//
// The firmware formats all of its text with its own formatter. Conversions:
// c d i n o p s u x X and y; flags "-", "0", "+", " ", "#"; width and
// precision as digits or "*" (each at most 149); size letters "h" and "l".
// Values are 32-bit words: "l" changes nothing but the C type read from an
// argument list, and "h" keeps the low 16 bits and widens them with their
// sign. %y prints a value in thousandths as integer part, "." and three
// digits; a null %s prints "<null>"; any other conversion character prints
// itself and takes no argument. The "0" flag only sets the minimum number of
// digits; a field is padded with blanks, never with zeros.

// Receives each formatted character with the caller's data; a negative
// result stops the formatting.
using UtlFormatOutput = s32 (*)(char ch, void* user);

// Formats `format` to `output`. The arguments come from `words` (one word per
// argument, whatever the conversion) when given, else from the argument list
// `args` (the address of a local va_list, which it advances: va_copy a va_list
// parameter first); with neither, every argument reads as 0. Returns the
// number of characters written, or -1 when the output stopped it.
s32 UTL_Format(UtlFormatOutput output, void* user, const char* format, va_list* args,
               const uword* words);

// Format into `buffer` (which the caller makes large enough), add a NUL and
// return the number of characters before it.
s32 UTL_Sprintf(char* buffer, const char* format, ...);
s32 UTL_Vsprintf(char* buffer, const char* format, va_list args);
s32 UTL_SprintfArgs(char* buffer, const char* format, const uword* words);

// Number of conversions in `text`: every "%" not followed by "%" counts one,
// "%%" counts none. 0 for no text.
u32 UTL_FormatArgCount(const char* text);

// Writes `value` in `base` (2..36; digits 0-9 then A-Z), at least one digit,
// left-filled with "0" to `digits`, NUL-terminated. Returns `buffer`; an
// unsupported base gives an empty text.
char* UTL_NumberToText(u32 value, char* buffer, u32 base, u32 digits);

// 0 when both texts have the same length and are equal ignoring letter case,
// else 1.
s32 UTL_StrCaseCompare(const char* a, const char* b);

// Orders two texts ignoring letter case: 0 when equal, 1 when `a` sorts after
// `b` (a longer text sorts after its own beginning), -1 when before.
s32 UTL_StrCmpNoCase(const char* a, const char* b);

// Writes a length byte (the text's length, at most 255) and that many
// characters, without terminator. Returns the position after the last one.
u8* UTL_PStrCopy(u8* destination, const char* text);

double UTL_Fabs(double x);
double UTL_Sign(double x); // 1.0 for x >= 0, else -1.0
double UTL_Fmin(double a, double b);
double UTL_Fmax(double a, double b);

// Pressure units of UTL_PressureConvert.
inline constexpr u16 UTL_PRESSURE_KPA = 0;
inline constexpr u16 UTL_PRESSURE_PSI = 1;
inline constexpr u16 UTL_PRESSURE_MMHG = 2;
inline constexpr u16 UTL_PRESSURE_INHG = 3;
inline constexpr u16 UTL_PRESSURE_RAW = 5;

// Converts a raw pressure-sensor count to `unit`; a negative pressure reads
// as 0.0. Returns 0, or UTL_CONVERSION_FAILED (pressure untouched) for an
// unknown unit.
u16 UTL_PressureConvert(u16 unit, u16 count, double* pressure);

// ---------------------------------------------------------------------------
// Memory from the system pool "SYSMEM"
// ---------------------------------------------------------------------------
//
// suspension: -1 waits for ever, 0 does not wait, n waits at most n ticks.
// Any failure (an exhausted pool included) stops the firmware; they return 0.
u16 UTL_BufferAlloc(void** pointer, u32 size, s32 suspension);
u16 UTL_BufferFalloc(void** pointer, u32 size, s32 suspension, u8 fill);
u16 UTL_BufferFree(void* pointer);

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

// Registers the utility component and creates its semaphore "UTLSEM".
void UTL_Initialize();

// Sets the event log up in `area` with room for `labels` source labels and
// `entries` entries. The log's contents are kept when the area already holds
// a log written by the build named `build_stamp`.
void UTL_LogInit(void* area, u16 labels, u16 entries, const char* build_stamp);
