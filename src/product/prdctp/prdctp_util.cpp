// Product start-up steps. Until the product layer's I/O exists the steps do
// nothing; without the I/O board answering, the start-up runs without its
// waits.

#include "framework/prm/prm.h"
#include "product/prdctp/prdctp.h"

namespace {

constexpr u16 PRDCTPUTIL_OPTIONS_KEY = 1103;
constexpr u32 PRDCTPUTIL_UDRCL_BIT = 1u << 19; // option 276

} // namespace

void PRDCTPUTIL_StartupIosTaskFind() {}

void PRDCTPUTIL_StartupOutputsEnable() {}

void PRDCTPUTIL_StartupSimulationApply() {}

void PRDCTPUTIL_StartupComplete() {}

bool PRDCTPUTIL_StartupDelaysEnabledGet() {
    return false;
}

bool PRDCTPUTIL_UdrclPresentGet() {
    u32 options = 0;
    return PRM_ParameterGet(PRDCTPUTIL_OPTIONS_KEY, &options, sizeof options) == 0 &&
           (options & PRDCTPUTIL_UDRCL_BIT) != 0;
}

// Presence of the other optional satellite boards. Their flags are not
// kept yet, so none is fitted.
bool PRDCTPUTIL_AutoloaderPresentGet() {
    return false;
}

bool PRDCTPUTIL_McuPowerBoardPresentGet() {
    return false;
}

bool PRDCTPUTIL_AutoloaderBoardPresentGet() {
    return false;
}
