// The CRCs against their standard check values and the DF1 example.

#include <gtest/gtest.h>

#include <cstring>

#include "framework/utl/utl.h"

namespace {

const u8* Bytes(const char* text) {
    return reinterpret_cast<const u8*>(text);
}

TEST(UtlCrc, CheckValues) {
    const char* check = "123456789";
    // CRC-16/MCRF4XX, and with the final inversion CRC-16/X-25.
    const u16 crc16 = UTL_Crc16(UTL_CRC16_INITIAL, Bytes(check), 9);
    EXPECT_EQ(0x6F91, crc16);
    EXPECT_EQ(0x906E, static_cast<u16>(~crc16));
    // CRC-8/MAXIM (1-Wire).
    EXPECT_EQ(0xA1, UTL_Crc8(0, Bytes(check), 9));
    // The DF1 example: "abc" and the ETX byte.
    EXPECT_EQ(0x4B2D, UTL_Crc16(UTL_CRC16_INITIAL, Bytes("abc\x03"), 4));
    // A 1-Wire ROM whose eighth byte is its CRC checks to 0.
    const u8 rom[8] = {0x02, 0x1C, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xA2};
    EXPECT_EQ(0, UTL_Crc8(0, rom, 8));
}

TEST(UtlCrc, ByteByByteEqualsWhole) {
    const char* text = "The quick brown fox";
    u16 crc16 = UTL_CRC16_INITIAL;
    u8 crc8 = 0;
    for (std::size_t i = 0; i < std::strlen(text); ++i) {
        crc16 = UTL_Crc16Update(crc16, static_cast<u8>(text[i]));
        crc8 = UTL_Crc8Update(crc8, static_cast<u8>(text[i]));
    }
    EXPECT_EQ(UTL_Crc16(UTL_CRC16_INITIAL, Bytes(text), std::strlen(text)), crc16);
    EXPECT_EQ(UTL_Crc8(0, Bytes(text), std::strlen(text)), crc8);
    EXPECT_EQ(0x1234, UTL_Crc16(0x1234, nullptr, 0));
}

} // namespace
