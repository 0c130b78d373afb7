// String, number and small arithmetic helpers of UTL.

#include <cmath>

#include "framework/utl/utl.h"

namespace {

// Indexed by the digit value, so base 36 uses the characters up to 'Z'.
constexpr char UTLSTRING_DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Letter case folding of the plain ASCII letters, independent of any locale.
unsigned char UTLSTRING_Lower(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Pressure sensor: kPa per count above its zero offset of 41 counts (100/131).
constexpr double UTLSTRING_KPA_PER_COUNT = 0.7633587786259541;
constexpr s32 UTLSTRING_ZERO_COUNT = 41;

struct UtlPressureUnit {
    u16 unit;
    double perKpa;
};

constexpr UtlPressureUnit UTLSTRING_PRESSURE_UNITS[] = {
    {UTL_PRESSURE_KPA, 1.0},
    {UTL_PRESSURE_PSI, 0.1450148075024679},
    {UTL_PRESSURE_MMHG, 7.502467917077986},
    {UTL_PRESSURE_INHG, 0.2953727526408656},
};

} // namespace

char* UTL_NumberToText(u32 value, char* buffer, u32 base, u32 digits) {
    if (base < 2 || base > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    // A u32 written in base 2 has at most 32 digits, and larger bases need fewer. The digits are
    // produced least significant first.
    char reversed[32]; // a 32-bit value in base 2
    u32 count = 0;
    do {
        reversed[count++] = UTLSTRING_DIGITS[value % base];
        value /= base;
    } while (value != 0);

    char* out = buffer;
    // digits is a minimum width and never cuts a longer number. Example: 255 in base 16 with
    // digits 4 gives "00FF". The buffer must hold max(count, digits) + 1 bytes.
    for (u32 fill = count; fill < digits; ++fill) {
        *out++ = '0';
    }
    while (count > 0) {
        *out++ = reversed[--count];
    }
    *out = '\0';
    return buffer;
}

s32 UTL_StrCaseCompare(const char* a, const char* b) {
    // This only tests equality: it returns 1 for any difference and never -1.
    return UTL_StrCmpNoCase(a, b) == 0 ? 0 : 1;
}

s32 UTL_StrCmpNoCase(const char* a, const char* b) {
    // A missing text compares as an empty one.
    a = a != nullptr ? a : "";
    b = b != nullptr ? b : "";
    for (;; ++a, ++b) {
        const unsigned char ca = UTLSTRING_Lower(*a);
        const unsigned char cb = UTLSTRING_Lower(*b);
        if (ca != cb) {
            // The folded characters are compared as unsigned bytes, and a shorter text sorts
            // first. Example: "ab" against "ABc" gives -1, because '\0' is below 'c'.
            return ca > cb ? 1 : -1;
        }
        if (ca == '\0') {
            return 0;
        }
    }
}

u8* UTL_PStrCopy(u8* destination, const char* text) {
    u32 length = 0;
    // At most 255 characters are copied, after a length byte and with no terminator; the result
    // points past the last byte written. Example: "hi" becomes 2, 'h', 'i', and the result is
    // destination+3.
    while (length < 255 && text[length] != '\0') {
        ++length;
    }
    *destination++ = static_cast<u8>(length);
    for (u32 i = 0; i < length; ++i) {
        *destination++ = static_cast<u8>(text[i]);
    }
    return destination;
}

double UTL_Fabs(double x) {
    return std::fabs(x);
}

double UTL_Sign(double x) {
    // Zero counts as positive and gives 1.0.
    return x >= 0.0 ? 1.0 : -1.0;
}

double UTL_Fmin(double a, double b) {
    // For equal inputs b is returned.
    return a >= b ? b : a;
}

double UTL_Fmax(double a, double b) {
    return a > b ? a : b;
}

u16 UTL_PressureConvert(u16 unit, u16 count, double* pressure) {
    if (unit == UTL_PRESSURE_RAW) {
        *pressure = count;
        return 0;
    }
    for (const UtlPressureUnit& row : UTLSTRING_PRESSURE_UNITS) {
        if (row.unit == unit) {
            const double kpa =
                (static_cast<s32>(count) - UTLSTRING_ZERO_COUNT) * UTLSTRING_KPA_PER_COUNT;
            const double value = kpa * row.perKpa;
            *pressure = value < 0.0 ? 0.0 : value;
            return 0;
        }
    }
    // For an unknown unit *pressure is left untouched.
    return UTL_CONVERSION_FAILED;
}
