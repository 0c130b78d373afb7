// The parts of the workstation command layer that belong to the surface reflectivity and service
// layers, in the least form that gives their start-up state: each layer replaces its
// own bodies.

#include "head/hif/hif.h"
#include "workstation/gim/gim_private.h"
#include "workstation/wmd/wmd.h"

namespace {

// Status codes of the device layers' records at start-up.
constexpr u8 GIMLEAST_SERVICE_READY = 1;
constexpr u8 GIMLEAST_SR_READY = 1;

} // namespace

void GIMSR_Initialize() {}

u16 GIMSR_FlushReset() {
    return 0;
}
void GIMSERVICE_Reset() {}

// Head status: {3, 1} for a simulated head, {state, 1} for a ready one, else {0, 2}.
void GIMCTPCORE_HeadStatusReply(u8 handle) {
    u8 simulated = 0;
    u8 answer[2] = {0, 2};
    if (HIF_IsHeadSimulated(&simulated) == 0 && simulated != 0) {
        answer[0] = 3;
        answer[1] = 1;
    } else if (HIF_IsHeadReady()) {
        u16 code = 0;
        HIF_HeadStatusCodeGet(&code);
        answer[0] = code == 0 ? 5 : code <= 3 ? static_cast<u8>(code) : 0;
        answer[1] = 1;
    }
    GIMCORE_Answer(handle, answer, sizeof answer);
}

void GIMSERVICE_QueryStatus(u8 handle) {
    const u8 answer[2] = {0, GIMLEAST_SERVICE_READY};
    GIMCORE_Answer(handle, answer, sizeof answer);
}

void GIMSR_StatusReply(u8 handle) {
    const u8 answer[2] = {0, GIMLEAST_SR_READY};
    GIMCORE_Answer(handle, answer, sizeof answer);
}
