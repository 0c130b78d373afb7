// Product constants. For now the CAN bit rate is the default of its
// parameter; the parameter itself is not read yet.

#include "product/prdctp/prdctp.h"

namespace {

// Default of the "CanBaud" parameter, in kbit/s.
constexpr u16 PRDCTPAPI_CAN_RATE_DEFAULT = 500;

} // namespace

u16 PRD_CanBaudRateGet(u16* rate) {
    *rate = PRDCTPAPI_CAN_RATE_DEFAULT;
    return 0;
}

// The main board's address is 1.0.0.
u16 PRD_BoardAddressGet(u16* first, u16* second, u16* third) {
    *first = 1;
    *second = 0;
    *third = 0;
    return 0;
}
