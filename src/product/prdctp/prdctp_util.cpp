// Product start-up steps. Until the product layer's I/O exists the steps do
// nothing; without the I/O board answering, the start-up runs without its
// waits.

#include "product/prdctp/prdctp.h"

void PRDCTPUTIL_StartupIosTaskFind() {}

void PRDCTPUTIL_StartupOutputsEnable() {}

void PRDCTPUTIL_StartupSimulationApply() {}

void PRDCTPUTIL_StartupComplete() {}

bool PRDCTPUTIL_StartupDelaysEnabledGet() {
    return false;
}

// Presence of optional satellite boards. The product option words are not
// read yet, so none is fitted.
bool PRDCTPUTIL_UdrclPresentGet() {
    return false;
}

bool PRDCTPUTIL_AutoloaderPresentGet() {
    return false;
}

bool PRDCTPUTIL_McuPowerBoardPresentGet() {
    return false;
}

bool PRDCTPUTIL_AutoloaderBoardPresentGet() {
    return false;
}
