// CTP engine components start-up: the registry record, the error list and
// the status lights.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "product/ctp/ctp.h"

namespace {

constexpr SubsystemInfo CTPINIT_INFO = {
    "CTP", CTP_SUBSYSTEM_ID, "13-Mar-2004 CTP Engine Components", 1, 24, 0,
};

// clang-format off
constexpr ErrorListEntry CTPINIT_ERRORS[] = {
    {CTP_NOT_PRESENT, "CTP Engine Component is not present - internal firmware error", ERR_CAT_FATAL},
    {CTP_PROCESSOR_CONNECTED, "CTP Processor Connected to Device", ERR_CAT_RECOVERABLE},
    {CTP_PROCESSOR_NOT_ENABLED, "CTP Processor Not Enabled", ERR_CAT_RECOVERABLE},
    {0, nullptr, 0},
};
// clang-format on

} // namespace

void CTP_Initialize() {
    const u16 registered = PRD_SubsystemInfoRegister(&CTPINIT_INFO);
    if (registered != 0)
        ERR_InitFailureAdd(registered);
    const u16 listed = ERR_ErrorListAdd(CTP_SUBSYSTEM_ID, "CTP", CTPINIT_ERRORS);
    if (listed != 0)
        ERR_InitFailureAdd(listed);
    CTP_StatusLights_Initialize();
}
