// Verbose output start-up: registry record, error list, the name table from
// the registry, the stored levels and the console block.

#include "framework/err/err.h"
#include "framework/prd/prd.h"
#include "framework/vbs/vbs.h"
#include "framework/vbs/vbs_private.h"

namespace {

constexpr SubsystemInfo VBSINIT_INFO = {
    "VBS", VBS_SUBSYSTEM_ID, "15-Oct-2003 Verbose Message Filtering (Diagnostic Output)", 1, 22, 0,
};

constexpr ErrorListEntry VBSINIT_ERRORS[] = {
    {VBS_SUBSYSTEM_NOT_REGISTERED, "specified subsystem number is not registered", 3},
    {VBS_DEVICE_NOT_APPLICABLE, "specified output device is not applicable for this product", 3},
    {0, nullptr, 0},
};

void VBSINIT_FailureRecord(u16 status) {
    if (status != 0) {
        ERR_InitFailureAdd(status);
    }
}

// Every registered subsystem's code goes into the name entry of its id.
void VBSINIT_NamesFill() {
    u16 count = 0;
    PRD_SubsystemCountGet(&count);
    for (u16 position = 1; position <= count; ++position) {
        SubsystemInfo info = {};
        if (PRD_SubsystemGetByIndex(position, &info) == 0) {
            VBSUTIL_NameSet(info.id, info.code);
        }
    }
}

} // namespace

void VBS_Initialize() {
    VBSINIT_FailureRecord(PRD_SubsystemInfoRegister(&VBSINIT_INFO));
    VBSINIT_FailureRecord(ERR_ErrorListAdd(VBS_SUBSYSTEM_ID, "VBS", VBSINIT_ERRORS));
    VBSINIT_NamesFill();
    VBSINIT_FailureRecord(VBS_LevelsLoad());
    VBSMOP_CommandsRegister();
}
