// Tests of UTL's string, number and pressure helpers.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/utl/utl.h"

// The digit count is a minimum width filled with leading zeros, so 1234 with 2 digits still gives
// all four; digits above 9 are upper-case letters, 35 in base 36 giving "Z"; base 1 or 37 gives an
// empty string, and the buffer is returned in every case.
TEST(UtlString, NumberToText) {
    const struct {
        u32 value;
        u32 base;
        u32 digits;
        const char* expected;
    } cases[] = {
        {0, 10, 0, "0"},
        {0, 16, 3, "000"},
        {255, 16, 4, "00FF"},
        {5, 2, 8, "00000101"},
        {1234, 10, 2, "1234"},
        {35, 36, 1, "Z"},
        {0xFFFFFFFF, 36, 0, "1Z141Z3"},
        {0xFFFFFFFF, 8, 0, "37777777777"},
        {0xFFFFFFFF, 2, 0, "11111111111111111111111111111111"},
        {7, 1, 0, ""},
        {7, 37, 0, ""},
    };
    for (const auto& c : cases) {
        char buffer[64];
        // Filled with 'x' so a missing terminator or a stray character would fail the string
        // comparison.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(buffer, UTL_NumberToText(c.value, buffer, c.base, c.digits));
        EXPECT_STREQ(c.expected, buffer) << c.value << " base " << c.base;
    }
}

// UTL_StrCaseCompare gives only 0 or 1, while UTL_StrCmpNoCase gives -1, 0 or 1 by order, a
// shorter prefix ordering first; only letters fold, so '[' and '{', or '@' and '`', keep their raw
// character order.
TEST(UtlString, CaseInsensitiveComparisons) {
    const struct {
        const char* a;
        const char* b;
        s32 equal; // UTL_StrCaseCompare
        s32 order; // UTL_StrCmpNoCase
    } cases[] = {
        {"Abc", "aBC", 0, 0}, {"", "", 0, 0},        {"abc", "abcd", 1, -1}, {"abcd", "abc", 1, 1},
        {"abd", "ABC", 1, 1}, {"ABC", "abd", 1, -1}, {"a[", "A{", 1, -1}, // only letters fold
        {"@", "`", 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.equal, UTL_StrCaseCompare(c.a, c.b)) << c.a << " / " << c.b;
        EXPECT_EQ(c.order, UTL_StrCmpNoCase(c.a, c.b)) << c.a << " / " << c.b;
    }
}

// The length goes in the first byte and the characters follow with no terminator; the returned
// pointer is just past the last one.
TEST(UtlString, PStrCopy) {
    u8 buffer[300];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(buffer + 4, UTL_PStrCopy(buffer, "abc"));
    EXPECT_EQ(3, buffer[0]);
    EXPECT_EQ(0, std::memcmp(buffer + 1, "abc", 3));
    EXPECT_EQ(0xEE, buffer[4]); // no terminator

    const std::string longText(280, 'q');
    std::memset(buffer, 0xEE, sizeof buffer);
    // Capped at 255 characters, so 280 characters write 256 bytes and return buffer+256.
    EXPECT_EQ(buffer + 256, UTL_PStrCopy(buffer, longText.c_str()));
    EXPECT_EQ(255, buffer[0]);
    EXPECT_EQ('q', buffer[255]);
    EXPECT_EQ(0xEE, buffer[256]);
}

TEST(UtlString, DoubleHelpersAtTheirEdges) {
    // Zero counts as positive, giving 1.0 and not 0.0.
    EXPECT_EQ(1.0, UTL_Sign(0.0));
    EXPECT_EQ(-1.0, UTL_Sign(-0.5));
    EXPECT_EQ(2.5, UTL_Fabs(-2.5));
    EXPECT_EQ(1.0, UTL_Fmin(1.0, 2.0));
    EXPECT_EQ(1.0, UTL_Fmin(2.0, 1.0));
    EXPECT_EQ(2.0, UTL_Fmax(1.0, 2.0));
    EXPECT_EQ(2.0, UTL_Fmax(2.0, 1.0));
}

// Count 41 reads as 0 kPa and 172 as 100 kPa, with kpa131 the kPa of the 131 counts between; the
// other units scale that kPa, counts below 41 read as 0, and raw returns the count.
TEST(UtlString, PressureConvert) {
    const double kpa131 = 131 * 0.7633587786259541;
    const struct {
        u16 unit;
        u16 count;
        double expected;
    } cases[] = {
        {UTL_PRESSURE_KPA, 41, 0.0},
        {UTL_PRESSURE_KPA, 172, 99.99999999999999},
        {UTL_PRESSURE_KPA, 30, 0.0}, // below the sensor's zero
        {UTL_PRESSURE_PSI, 172, kpa131 * 0.1450148075024679},
        {UTL_PRESSURE_MMHG, 172, kpa131 * 7.502467917077986},
        {UTL_PRESSURE_INHG, 172, kpa131 * 0.2953727526408656},
        {UTL_PRESSURE_INHG, 0, 0.0},
        {UTL_PRESSURE_RAW, 30, 30.0},
        {UTL_PRESSURE_RAW, 65535, 65535.0},
    };
    for (const auto& c : cases) {
        double pressure = -1.0;
        EXPECT_EQ(0, UTL_PressureConvert(c.unit, c.count, &pressure));
        EXPECT_DOUBLE_EQ(c.expected, pressure) << "unit " << c.unit << " count " << c.count;
    }

    // An unknown unit returns 34121 and leaves the output at its preset -1.
    for (const u16 unit : {u16{4}, u16{6}, u16{0xFFFF}}) {
        double pressure = -1.0;
        EXPECT_EQ(34121, UTL_PressureConvert(unit, 172, &pressure));
        EXPECT_EQ(-1.0, pressure);
    }
}
