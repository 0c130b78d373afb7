// Texts of the head: the ring that keeps the head's error texts for both
// protocols, and decimal numbers read exactly as thousandths.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "head/ehi/ehi.h"
#include "head/ehi/ehi_private.h"

namespace {

// Eight slots in turn, each text cut to 127 characters; the ninth text
// takes the first slot again.
TEST(EhiTextRing, EightSlotsOf127Characters) {
    const std::string long_text(200, 'y');
    const char* first = EHI_ErrorTextKeep(long_text.c_str(), 200);
    EXPECT_EQ(std::string(127, 'y'), first);
    const char* slots[8] = {first};
    for (int i = 1; i < 8; ++i) {
        slots[i] = EHI_ErrorTextKeep("abc", 3);
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(slots[j], slots[i]);
        }
    }
    EXPECT_EQ(first, EHI_ErrorTextKeep("again\0tail", 10));
    EXPECT_STREQ("again", first);
    EXPECT_STREQ("ab", EHI_ErrorTextKeep("abc", 2));
}

// "value x 1000, truncated" from the digits themselves: floating point
// gives one less for many of these.
TEST(EhiDecimal, ThousandthsExactlyFromTheDigits) {
    struct Case {
        const char* text;
        u16 status;
        s32 value;
    };
    // clang-format off
    const Case cases[] = {
        {"1.001", 0, 1001}, {"2.01", 0, 2010}, {"0.875", 0, 875}, {"4.35", 0, 4350},
        {"1.15", 0, 1150}, {"8.2", 0, 8200}, {"12", 0, 12000}, {".5", 0, 500},
        {"3.", 0, 3000}, {"-0.875", 0, -875}, {"+7.0009", 0, 7000}, {"9.9999", 0, 9999},
        {"2147483.647", 0, 2147483647}, {"-2147483.648", 0, -2147483647 - 1},
        {"2147483.648", EHI_ERR_PARAMETER, 0}, {"", EHI_ERR_PARAMETER, 0},
        {"-", EHI_ERR_PARAMETER, 0}, {".", EHI_ERR_PARAMETER, 0},
        {"1.2.3", EHI_ERR_PARAMETER, 0}, {"1e3", EHI_ERR_PARAMETER, 0},
        {" 1", EHI_ERR_PARAMETER, 0}, {"1 ", EHI_ERR_PARAMETER, 0},
        {"1\r", EHI_ERR_PARAMETER, 0}, {"99999999999", EHI_ERR_PARAMETER, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        s32 value = 0;
        EXPECT_EQ(c.status, EHI_DecimalThousandthsParse(
                                c.text, static_cast<u16>(std::strlen(c.text)), &value));
        if (c.status == 0) {
            EXPECT_EQ(c.value, value);
        }
    }
    // Only the given length counts.
    s32 value = 0;
    EXPECT_EQ(0, EHI_DecimalThousandthsParse("2.5xyz", 3, &value));
    EXPECT_EQ(2500, value);
}

} // namespace
