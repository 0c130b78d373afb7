// What the media handling asks of the plot engine before the engine's own
// registration code exists: the choice of registration pins.

#include "plot/mpc/mpc.h"

namespace {

constexpr u16 MPCCTPGC_ERR_TOO_SHORT = 38174;
constexpr u16 MPCCTPGC_ERR_TOO_LONG = 38175;
constexpr u32 MPCCTPGC_SUBSCAN_MIN = 435000;
constexpr u32 MPCCTPGC_SUBSCAN_MAX = 1200000;
// A plate up to this length registers on the near pins 1 and 2 (it fits
// beside another, or may be rotated); a longer one on pins 4 and 5.
constexpr u32 MPCCTPGC_NEAR_PINS_MAX = 600000;

} // namespace

u16 MPCCTPGC_RegistrationPinsGet(u8, u8, u32 subscan_um, u8, u8* home, u8* away) {
    if (subscan_um < MPCCTPGC_SUBSCAN_MIN)
        return MPCCTPGC_ERR_TOO_SHORT;
    if (subscan_um > MPCCTPGC_SUBSCAN_MAX)
        return MPCCTPGC_ERR_TOO_LONG;
    const u8 base = subscan_um <= MPCCTPGC_NEAR_PINS_MAX ? 1 : 4;
    *home = base;
    *away = static_cast<u8>(base + 1);
    return 0;
}
