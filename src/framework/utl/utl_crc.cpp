// The system's CRCs, reflected, bit by bit: the links and devices that use
// them move a few hundred bytes at a time, so no table is kept.

#include "framework/utl/utl.h"

namespace {

constexpr u16 UTLCRC_POLY16 = 0x8408;
constexpr u8 UTLCRC_POLY8 = 0x8C;

} // namespace

u16 UTL_Crc16Update(u16 crc, u8 byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 1) != 0 ? static_cast<u16>((crc >> 1) ^ UTLCRC_POLY16)
                             : static_cast<u16>(crc >> 1);
    }
    return crc;
}

u16 UTL_Crc16(u16 crc, const u8* data, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        crc = UTL_Crc16Update(crc, data[i]);
    }
    return crc;
}

u8 UTL_Crc8Update(u8 crc, u8 byte) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        crc =
            (crc & 1) != 0 ? static_cast<u8>((crc >> 1) ^ UTLCRC_POLY8) : static_cast<u8>(crc >> 1);
    }
    return crc;
}

u8 UTL_Crc8(u8 crc, const u8* data, u32 length) {
    for (u32 i = 0; i < length; ++i) {
        crc = UTL_Crc8Update(crc, data[i]);
    }
    return crc;
}
