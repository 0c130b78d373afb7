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
